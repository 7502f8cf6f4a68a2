/* The value types: object addresses, bus hardware and device identifiers,
   device handles, bus options, the Profinet device record and the sampler
   records. */

#pragma SWIG nowarn=SWIGWARN_PARSE_REDEFINED

%{
#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/od_index.hpp"
#include "kelvora/core/profinet_device.hpp"
#include "kelvora/core/sampler_types.hpp"
#include "kelvora/net/mac_address.hpp"
%}

/* Java collections (List.contains, HashSet, HashMap) compare through
   equals(Object) and hashCode(): both follow the library's equals, and each
   class's hashCode is built only from what its equals compares. */
%define KV_LIBRARY_EQUALITY(CLASS)
%extend kvc::CLASS {
%proxycode %{
  /** Equal by the library's rules, as equals(CLASS) compares; nothing else is equal to a CLASS. */
  @Override
  public boolean equals(Object other) {
    return this == other || (other instanceof CLASS && equals((CLASS) other));
  }
%}
}
%enddef

/* Constructors are numbered in the order Java knows them, the default one
   last: the ones given here take the place of the header's, in this order. */
%extend kvc::OdIndex {
  /// The address of an object.
  /// \param index the index
  /// \param subIndex the sub-index
  OdIndex(uint16_t index, uint8_t subIndex) { return new kvc::OdIndex(index, subIndex); }
  /// The address 0000:00.
  OdIndex() { return new kvc::OdIndex(); }
}
%include "kelvora/core/od_index.hpp"

%extend kvc::BusHardwareId {
  /// A bus hardware identifier, as a plug-in would list it.
  /// \param busHardware the kind of bus hardware
  /// \param protocol the protocol spoken on it
  /// \param hardwareSpecifier what names the hardware for its plug-in (a
  /// network adapter's name for Profinet DCP)
  /// \param name the name to show
  BusHardwareId(const std::string& busHardware, const std::string& protocol,
                const std::string& hardwareSpecifier, const std::string& name) {
    return new kvc::BusHardwareId(busHardware, protocol, hardwareSpecifier, name);
  }
  BusHardwareId(const std::string& busHardware, const std::string& protocol,
                const std::string& hardwareSpecifier, const std::string& extraHardwareSpecifier,
                const std::string& name) {
    return new kvc::BusHardwareId(busHardware, protocol, hardwareSpecifier, extraHardwareSpecifier, name);
  }
  BusHardwareId(const BusHardwareId& other) { return new kvc::BusHardwareId(other); }
  BusHardwareId() { return new kvc::BusHardwareId(); }
%proxycode %{
  /** The name is not compared, so it is not hashed. */
  @Override
  public int hashCode() {
    return java.util.Objects.hash(getBusHardware(), getProtocol(), getHardwareSpecifier(), getExtraHardwareSpecifier());
  }
%}
}
KV_LIBRARY_EQUALITY(BusHardwareId)
%include "kelvora/core/bus_hardware_id.hpp"

/* equals takes its argument as a handle passed by value would be. */
%typemap(in) const kvc::DeviceHandle &other %{
  $1 = *($&1_ltype)&$input;
  if (!$1) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "Attempt to dereference null kvc::DeviceHandle const");
    return $null;
  }
%}
%ignore kvc::DeviceHandleAccess;
%ignore kvc::DeviceHandle::DeviceHandle(const DeviceHandle&);
%extend kvc::DeviceHandle {
%proxycode %{
  /** The value, which toString() alone shows. */
  @Override
  public int hashCode() {
    return toString().hashCode();
  }
%}
}
KV_LIBRARY_EQUALITY(DeviceHandle)
%include "kelvora/core/device_handle.hpp"

/* The extra id is lent: the member itself, valid while the identifier
   lives. */
%ignore kvc::DeviceId::getExtraId;
%rename(getExtraId) kvc::DeviceId::lentExtraId;
%extend kvc::DeviceId {
  DeviceId(const BusHardwareId& busHardwareId, unsigned deviceId, const std::string& description) {
    return new kvc::DeviceId(busHardwareId, deviceId, description);
  }
  DeviceId(const BusHardwareId& busHardwareId, unsigned deviceId, const std::string& description,
           const std::vector<uint8_t>& extraId, const std::string& extraStringId) {
    return new kvc::DeviceId(busHardwareId, deviceId, description, extraId, extraStringId);
  }
  DeviceId(const DeviceId& other) { return new kvc::DeviceId(other); }
  DeviceId() { return new kvc::DeviceId(); }
  /// Further identifying bytes some plug-ins need, held by this identifier
  /// (not a copy); empty otherwise.
  std::vector<uint8_t>& lentExtraId() {
    return kvjava::lentExtraId(*$self);
  }
%proxycode %{
  /** The description and the bus hardware's name are not compared, so they are not hashed. */
  @Override
  public int hashCode() {
    BusHardwareId busHardwareId = getBusHardwareId();
    try {
      return java.util.Objects.hash(busHardwareId.hashCode(), getDeviceId(), getExtraId(), getExtraStringId());
    } finally {
      busHardwareId.delete();
    }
  }
%}
}
KV_LIBRARY_EQUALITY(DeviceId)
%ignore kvc::DeviceIdLayout;
%ignore kvc::BusHardwareIdLayout;
%include "kelvora/core/device_id.hpp"

/* Options are built from a map passed by reference. */
%ignore kvc::BusHardwareOptions::BusHardwareOptions(std::map<std::string, std::string>);
%extend kvc::BusHardwareOptions {
  BusHardwareOptions(const std::map< std::string,std::string,std::less< std::string > > &options) {
    return new kvc::BusHardwareOptions(options);
  }
%proxycode %{
  /** The options' hash, as java.util.Map gives it for the same entries. */
  @Override
  public int hashCode() {
    StringStringMap options = getOptions();
    try {
      return options.hashCode();
    } finally {
      options.delete();
    }
  }
%}
}
KV_LIBRARY_EQUALITY(BusHardwareOptions)
%include "kelvora/core/bus_hardware_options.hpp"

%ignore kvc::isNormalMACAddress;
%ignore kvc::isSameMAC;
%ignore kvc::castMACToString;
%include "kelvora/net/mac_address.hpp"
%include "kelvora/core/profinet_device.hpp"
%include "kelvora/core/sampler_types.hpp"
