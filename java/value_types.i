/* The value types: object addresses, bus hardware and device identifiers,
   device handles, bus options, the Profinet device record and the sampler
   records. */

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

%include "kelvora/core/od_index.hpp"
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
%include "kelvora/core/device_handle.hpp"

/* The extra id is lent: the member itself, valid while the identifier
   lives. */
%ignore kvc::DeviceId::getExtraId;
%extend kvc::DeviceId {
  std::vector<uint8_t>& lentExtraId() {
    return kvjava::lentExtraId(*$self);
  }
}
%rename(getExtraId) kvc::DeviceId::lentExtraId;
%ignore kvc::DeviceIdLayout;
%ignore kvc::BusHardwareIdLayout;
%include "kelvora/core/device_id.hpp"

/* Options are built from a map passed by reference. */
%ignore kvc::BusHardwareOptions::BusHardwareOptions(std::map<std::string, std::string>);
%extend kvc::BusHardwareOptions {
  BusHardwareOptions(const std::map< std::string,std::string,std::less< std::string > > &options) {
    return new kvc::BusHardwareOptions(options);
  }
}
%include "kelvora/core/bus_hardware_options.hpp"

%ignore kvc::isNormalMACAddress;
%ignore kvc::isSameMAC;
%ignore kvc::castMACToString;
%include "kelvora/net/mac_address.hpp"
%include "kelvora/core/profinet_device.hpp"
%include "kelvora/core/sampler_types.hpp"
