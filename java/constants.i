/* Enumerations, named constants, the state-name classes, the logging
   converters and the dictionary data-type helper. Every enumerator is read
   through an export of its own (<Enum>_<Name>_get), except those below that
   Java knows by value alone. */

%{
#include "kelvora/core/bus_hw_options_default.hpp"
#include "kelvora/core/kvc_error_code.hpp"
#include "kelvora/core/log_types.hpp"
#include "kelvora/core/od_types.hpp"
%}

/* Codes the library uses beyond the general ones. */
%javaconst(1) kvc::KvcErrorCode::TypeMismatch;
%javaconst(1) kvc::KvcErrorCode::InvalidState;
%javaconst(1) kvc::KvcErrorCode::InvalidArgument;
%javaconst(1) kvc::KvcErrorCode::AccessDenied;
%javaconst(1) kvc::KvcErrorCode::ResourceNotFound;
%javaconst(1) kvc::KvcErrorCode::ResourceUnavailable;
%javaconst(1) kvc::KvcErrorCode::OutOfMemory;
%javaconst(1) kvc::KvcErrorCode::Timeout;
%include "kelvora/core/kvc_error_code.hpp"

/* Modules of the protocol families; only the core's is read from the
   library. */
%javaconst(1) kvc::LogModule::KelvoraCanopen;
%javaconst(1) kvc::LogModule::KelvoraModbus;
%javaconst(1) kvc::LogModule::KelvoraEthercat;
%javaconst(1) kvc::LogModule::KelvoraRestfulApi;
%javaconst(1) kvc::LogModule::KelvoraUsbmsc;
/* The logger names are the library's own business. */
%ignore kvlog::KELVORA_CORE;
%ignore kvlog::KELVORA_CANOPEN;
%ignore kvlog::KELVORA_MODBUS;
%ignore kvlog::KELVORA_ETHERCAT;
%ignore kvlog::KELVORA_REST;
%ignore kvlog::KELVORA_USB;
%ignore kvlog::KELVORA_TEST;
%ignore kvlog::KELVORA_UNKNOWN;
%include "kelvora/core/log_types.hpp"

/* Where an entry is saved is read from entries only. */
%javaconst(1) kvc::ObjectSaveable::Application;
%javaconst(1) kvc::ObjectSaveable::Communication;
%javaconst(1) kvc::ObjectSaveable::Drive;
%javaconst(1) kvc::ObjectSaveable::MiscConfig;
%javaconst(1) kvc::ObjectSaveable::ModbusRtu;
%javaconst(1) kvc::ObjectSaveable::No;
%javaconst(1) kvc::ObjectSaveable::Tuning;
%javaconst(1) kvc::ObjectSaveable::Customer;
%javaconst(1) kvc::ObjectSaveable::Ethernet;
%javaconst(1) kvc::ObjectSaveable::Canopen;
%javaconst(1) kvc::ObjectSaveable::Profibus;
%javaconst(1) kvc::ObjectSaveable::Verify1020;
%javaconst(1) kvc::ObjectSaveable::Unknown;
/* The helper is a set of static operations: nothing to construct. The raw
   data-type number is given as a Java int. */
%nodefaultctor kvc::OdTypesHelper;
%nodefaultdtor kvc::OdTypesHelper;
%ignore kvc::OdTypesHelper::uintToObjectEntryDataType;
%rename(uintToObjectEntryDataType) kvc::OdTypesHelper::uintToObjectEntryDataTypeFromInt;
%extend kvc::OdTypesHelper {
  static kvc::ObjectEntryDataType uintToObjectEntryDataTypeFromInt(int32_t value) {
    return kvc::OdTypesHelper::uintToObjectEntryDataType(static_cast<unsigned>(value));
  }
}
%include "kelvora/core/od_types.hpp"

/* Of the option vocabulary only the vendor identifier and the state names
   are exported here; the option classes, the bus hardware identifier texts
   and the channel handles come with the option exports. */
%ignore kvc::BusHwOption;
%ignore kvc::PCAN_USBBUS1;
%ignore kvc::PCAN_USBBUS2;
%ignore kvc::PCAN_USBBUS3;
%ignore kvc::PCAN_USBBUS4;
%ignore kvc::PCAN_USBBUS5;
%ignore kvc::PCAN_USBBUS6;
%ignore kvc::PCAN_USBBUS7;
%ignore kvc::PCAN_USBBUS8;
%ignore kvc::PCAN_USBBUS9;
%ignore kvc::PCAN_USBBUS10;
%ignore kvc::PCAN_USBBUS11;
%ignore kvc::PCAN_USBBUS12;
%ignore kvc::PCAN_USBBUS13;
%ignore kvc::PCAN_USBBUS14;
%ignore kvc::PCAN_USBBUS15;
%ignore kvc::PCAN_USBBUS16;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_CANOPEN;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_RTU;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_VCP;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_TCP;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_MSC;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_RESTFULL_API;
%ignore kvc::BUS_HARDWARE_ID_PROTOCOL_ETHERCAT;
%ignore kvc::BUS_HARDWARE_ID_IXXAT;
%ignore kvc::BUS_HARDWARE_ID_PEAK;
%ignore kvc::BUS_HARDWARE_ID_QW_USB_CAN;
%ignore kvc::BUS_HARDWARE_ID_SERIAL_PORT;
%ignore kvc::BUS_HARDWARE_ID_VELQUOR_VCP;
%ignore kvc::BUS_HARDWARE_ID_USB_BUS;
%ignore kvc::BUS_HARDWARE_ID_NETWORK;
%ignore kvc::CanBaudRate;
%ignore kvc::SerialBaudRate;
%ignore kvc::SerialParity;
%ignore kvc::IxxatAdapterBusNumber;
%ignore kvc::PeakAdapterBusNumber;
%ignore kvc::CanBusTimeoutOptions;
%ignore kvc::CanBusRetryOptions;
%ignore kvc::ModbusSerialTimeoutOptions;
%ignore kvc::ModbusSerialRetryOptions;
%ignore kvc::ModbusTcpTimeoutOptions;
%ignore kvc::ModbusTcpRetryOptions;
%ignore kvc::RESTfulTimeoutOptions;
%ignore kvc::RESTfulRetryOptions;
%ignore kvc::EtherCATBusTimeoutOptions;
%ignore kvc::EtherCATBusRetryOptions;
%ignore kvc::UsbMscBusTimeoutOptions;
%ignore kvc::UsbMscBusRetryOptions;
%ignore kvc::ProfinetDcpTimeoutOptions;
%ignore kvc::ProfinetDcpRetryOptions;
%ignore kvc::Ixxat;
%ignore kvc::Peak;
%ignore kvc::CanBus;
%ignore kvc::ModbusSerialBus;
%ignore kvc::ModbusTcpBus;
%ignore kvc::RESTfulBus;
%ignore kvc::EtherCATBus;
%ignore kvc::UsbMscBus;
%ignore kvc::ProfinetDcpBus;
%ignore kvc::BusHwOptionsDefault;
%ignore kvc::busHwOptionsDefaults;
%include "kelvora/core/bus_hw_options_default.hpp"
