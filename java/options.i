/* The bus option vocabulary: the bus hardware identifier texts, the PCAN
   channel handles, the classes of value texts, the option groups and bus
   classes with their names and defaults, the process-wide defaults
   (busHwOptionsDefaults, this unit's own copy, lent), and with them the
   state-name classes and the vendor identifier. Every member is read-only:
   constant texts and defaults come back by value, nested groups and option
   records as lent addresses inside their holder. */

%{
#include "kelvora/core/bus_hw_options_default.hpp"
%}

/* An option record is only ever held from Java as a handle on the option
   (its name and default are read through the members beside it), so its
   classes have no members of their own. */
%nodefaultctor kvc::BusHwOption;
%nodefaultdtor kvc::BusHwOption;
/* The template as SWIG needs it before the classes that hold its
   instances; the header's definition then adds nothing and is not
   reported. */
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::BusHwOption;
namespace kvc {
template <typename T> struct BusHwOption {};
}
/* What an option record is, for the application. */
%define KV_OPTION_RECORD_DOC(TYPE, VALUE)
%typemap(javaclassmodifiers) kvc::BusHwOption<TYPE> %{/**
 * One option of the bus option vocabulary, whose default value is VALUE: a handle on the record of the option name and
 * default value that an option class holds. Java reads neither through it: the option class holds them beside it as
 * the option's name ({@code ..._OPTION_NAME}) and default ({@code DEFAULT_...}), which go into a
 * {@link BusHardwareOptions} before a bus is opened. It cannot be made from Java; it is lent by the option class that
 * holds it and lives as long as that object (as long as the library is loaded for those of
 * {@link Kelvora#getBusHwOptionsDefaults()}). Like the rest of the vocabulary it never changes, so any number of
 * threads may use it.
 */
public class%}
%enddef
KV_OPTION_RECORD_DOC(uint32_t, a 32-bit unsigned number)
KV_OPTION_RECORD_DOC(unsigned long, an unsigned long number (32 bits on Windows and 64 on Linux))
KV_OPTION_RECORD_DOC(std::string, a text)
%template(BusHwOptionUint32) kvc::BusHwOption<uint32_t>;
%template(BusHwOptionUnsignedLong) kvc::BusHwOption<unsigned long>;
%template(BusHwOptionString) kvc::BusHwOption<std::string>;

/* A new object of these classes is a copy of this unit's own instance,
   which holds the same texts: their default constructors, built from
   nested brace-initialised members, free a member twice when one of its
   allocations fails (a GCC 12 fault), where a copy cleans up as it
   should. */
%define KV_NEW_AS_COPY(CLASS, INSTANCE)
%extend kvc::CLASS {
  CLASS() { return new kvc::CLASS(INSTANCE); }
}
%enddef
KV_NEW_AS_COPY(CanBaudRate, kvc::busHwOptionsDefaults.canBus.baudRate)
KV_NEW_AS_COPY(SerialBaudRate, kvc::busHwOptionsDefaults.modbusSerialBus.baudRate)
KV_NEW_AS_COPY(SerialParity, kvc::busHwOptionsDefaults.modbusSerialBus.parity)
KV_NEW_AS_COPY(IxxatAdapterBusNumber, kvc::busHwOptionsDefaults.canBus.ixxat.adapterBusNumber)
KV_NEW_AS_COPY(PeakAdapterBusNumber, kvc::busHwOptionsDefaults.canBus.peak.adapterBusNumber)
KV_NEW_AS_COPY(CanOpenNmtState, kvc::canOpenNmtState)
KV_NEW_AS_COPY(CanOpenNmtService, kvc::canOpenNmtService)
KV_NEW_AS_COPY(EtherCATState, kvc::EtherCATStates)
KV_NEW_AS_COPY(CanBusTimeoutOptions, kvc::busHwOptionsDefaults.canBus.timeoutOptions)
KV_NEW_AS_COPY(CanBusRetryOptions, kvc::busHwOptionsDefaults.canBus.retryOptions)
KV_NEW_AS_COPY(ModbusSerialTimeoutOptions, kvc::busHwOptionsDefaults.modbusSerialBus.timeoutOptions)
KV_NEW_AS_COPY(ModbusSerialRetryOptions, kvc::busHwOptionsDefaults.modbusSerialBus.retryOptions)
KV_NEW_AS_COPY(ModbusTcpTimeoutOptions, kvc::busHwOptionsDefaults.modbusTcpBus.timeoutOptions)
KV_NEW_AS_COPY(ModbusTcpRetryOptions, kvc::busHwOptionsDefaults.modbusTcpBus.retryOptions)
KV_NEW_AS_COPY(RESTfulTimeoutOptions, kvc::busHwOptionsDefaults.restfulBus.timeoutOptions)
KV_NEW_AS_COPY(RESTfulRetryOptions, kvc::busHwOptionsDefaults.restfulBus.retryOptions)
KV_NEW_AS_COPY(EtherCATBusTimeoutOptions, kvc::busHwOptionsDefaults.ethercatBus.timeoutOptions)
KV_NEW_AS_COPY(EtherCATBusRetryOptions, kvc::busHwOptionsDefaults.ethercatBus.retryOptions)
KV_NEW_AS_COPY(UsbMscBusTimeoutOptions, kvc::busHwOptionsDefaults.usbMscBus.timeoutOptions)
KV_NEW_AS_COPY(UsbMscBusRetryOptions, kvc::busHwOptionsDefaults.usbMscBus.retryOptions)
KV_NEW_AS_COPY(ProfinetDcpTimeoutOptions, kvc::busHwOptionsDefaults.profinetDcpBus.timeoutOptions)
KV_NEW_AS_COPY(ProfinetDcpRetryOptions, kvc::busHwOptionsDefaults.profinetDcpBus.retryOptions)
KV_NEW_AS_COPY(Ixxat, kvc::busHwOptionsDefaults.canBus.ixxat)
KV_NEW_AS_COPY(Peak, kvc::busHwOptionsDefaults.canBus.peak)
KV_NEW_AS_COPY(CanBus, kvc::busHwOptionsDefaults.canBus)
KV_NEW_AS_COPY(ModbusSerialBus, kvc::busHwOptionsDefaults.modbusSerialBus)
KV_NEW_AS_COPY(ModbusTcpBus, kvc::busHwOptionsDefaults.modbusTcpBus)
KV_NEW_AS_COPY(RESTfulBus, kvc::busHwOptionsDefaults.restfulBus)
KV_NEW_AS_COPY(EtherCATBus, kvc::busHwOptionsDefaults.ethercatBus)
KV_NEW_AS_COPY(UsbMscBus, kvc::busHwOptionsDefaults.usbMscBus)
KV_NEW_AS_COPY(ProfinetDcpBus, kvc::busHwOptionsDefaults.profinetDcpBus)
KV_NEW_AS_COPY(BusHwOptionsDefault, kvc::busHwOptionsDefaults)

%include "kelvora/core/bus_hw_options_default.hpp"
