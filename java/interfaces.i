/* The library's interfaces: the accessor and the objects reached through it
   (the dictionary library, Profinet DCP, the sampler, the dictionary
   facades). Each export checks its arguments, calls one operation and hands
   the result back. */

%{
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/od_library.hpp"
#include "kelvora/core/profinet_dcp.hpp"
#include "kelvora/core/sampler_interface.hpp"
%}

/* The accessor and its own services live as long as the process; Java only
   ever holds lent addresses of them, and deleting one frees nothing (these
   destructors take the place of the header's). */
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::KelvoraAccessor::~KelvoraAccessor;
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::OdLibrary::~OdLibrary;
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::ProfinetDCP::~ProfinetDCP;
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::SamplerInterface::~SamplerInterface;
%extend kvc::KelvoraAccessor { ~KelvoraAccessor() { (void)$self; } }
%extend kvc::KelvoraAccessorEx { ~KelvoraAccessorEx() { (void)$self; } }
%extend kvc::OdLibrary { ~OdLibrary() { (void)$self; } }
%extend kvc::ProfinetDCP { ~ProfinetDCP() { (void)$self; } }
%extend kvc::SamplerInterface { ~SamplerInterface() { (void)$self; } }

/* The library holds a logging callback until it is unset or replaced, and a
   sampler's notification object while the sampler may call it, by plain
   pointer. The Java side keeps the Java object (and with it the director)
   reachable for as long, even when the application drops its own
   reference. */
%typemap(javain, pre="    KelvoraAccessor.heldLoggingCallback = $javainput;") kvc::KvcLoggingCallback *callback
  "$javaclassname.getCPtr($javainput)"
%typemap(javaout) void kvc::KelvoraAccessor::unsetLoggingCallback {
    $jnicall;
    heldLoggingCallback = null;
  }
%typemap(javacode) kvc::KelvoraAccessor %{
  Object swigOwner;
  static KvcLoggingCallback heldLoggingCallback;
%}
%typemap(javain, pre="    SamplerInterface.holdNotification(deviceHandle, $javainput);") kvc::SamplerNotify *samplerNotify
  "$javaclassname.getCPtr($javainput)"
%typemap(javacode) kvc::SamplerInterface %{
  Object swigOwner;
  private static final java.util.Map<String, SamplerNotify> heldNotifications =
      new java.util.concurrent.ConcurrentHashMap<String, SamplerNotify>();

  static void holdNotification(DeviceHandle deviceHandle, SamplerNotify notification) {
    if (deviceHandle == null) {
      return;
    }
    if (notification == null) {
      heldNotifications.remove(deviceHandle.toString());
    } else {
      heldNotifications.put(deviceHandle.toString(), notification);
    }
  }
%}

%include "kelvora/core/od_library.hpp"
%include "kelvora/core/profinet_dcp.hpp"
%include "kelvora/core/sampler_interface.hpp"
%include "kelvora/core/kelvora_accessor.hpp"
