/* The library's interfaces: the accessor and the objects reached through it
   (the dictionary library, Profinet DCP, the sampler, the dictionary
   facades). Each export checks its arguments, calls one operation and hands
   the result back. */

%{
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/od_library.hpp"
#include "kelvora/core/profinet_dcp.hpp"
#include "kelvora/core/sampler_interface.hpp"
#include "core/kept_logging_callback.hpp"
#include "java/swig_director.hpp"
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

/* Callback objects the library and the plug-ins keep by plain pointer stay
   reachable on the Java side for as long as they may be called, even when
   the application drops its own reference; records held strongly by the
   Java side do that whatever frees the native objects of unreachable
   ones. */

/* Logging callbacks. One handed to the plug-ins (any module but the core)
   may be called by a plug-in at any time afterwards: the library cannot see
   their deliveries, and plug-ins stay loaded for good, so it is kept for
   good, its Java object here and its director by a native hold that never
   lets go. One given to the core logger is kept by the core itself: its sink
   holds the director and a global reference to the Java object (made below,
   on the calling thread) and lets both go with the sink, once the sink is
   off the logger and its last call under way has returned. That holds also
   where a set or unset did not wait for those calls (one made on a thread
   that holds the accessor's lock). Java's delete() of either only lets its
   own part go. */
%typemap(javaout) void kvc::KelvoraAccessor::setLoggingCallback {
    if (callback != null && logModule != null && logModule.swigValue() != LogModule.KelvoraCore.swigValue()) {
      handToPlugins(callback);
    }
    $jnicall;
  }
%feature("action") kvc::KelvoraAccessor::setLoggingCallback %{
  if (arg2 != nullptr && jarg2_ != nullptr && *arg3 == kvc::LogModule::KelvoraCore) {
    kvc::setLoggingCallbackKept(*arg1, arg2, *arg3, ::kvjava::keepCallback(jenv, jarg2_, arg2));
  } else {
    if (arg2 != nullptr) {
      ::kvjava::holdForGood(arg2);
    }
    arg1->setLoggingCallback(arg2, *arg3);
  }
%}
/* Which bus each device is on, and closing a bus, tell which sampler runs
   have ended (see SamplerInterface below). */
%typemap(javaout) kvc::ResultDeviceHandle kvc::KelvoraAccessor::addDevice {
    ResultDeviceHandle added = new ResultDeviceHandle($jnicall, true);
    SamplerInterface.deviceAdded(added, deviceId);
    return added;
  }
%typemap(javaout) kvc::ResultVoid kvc::KelvoraAccessor::removeDevice {
    ResultVoid removed = new ResultVoid($jnicall, true);
    SamplerInterface.deviceRemoved(deviceHandle);
    return removed;
  }
%typemap(javaout) kvc::ResultVoid kvc::KelvoraAccessor::closeBusHardware {
    long closing = SamplerInterface.closingBus();
    ResultVoid closed = new ResultVoid($jnicall, true);
    SamplerInterface.busClosed(this, busHwId, closing);
    return closed;
  }
%typemap(javacode) kvc::KelvoraAccessor %{
  /** As every proxy's (runtime.i); never set, as no callback is shown this object. */
  boolean swigReadOnly;

  /** Logging callbacks handed to the plug-ins, which may call them for as long as they are loaded. */
  private static final java.util.Set<KvcLoggingCallback> handedToPlugins =
      java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<KvcLoggingCallback, Boolean>());

  private static void handToPlugins(KvcLoggingCallback callback) {
    synchronized (handedToPlugins) {
      handedToPlugins.add(callback);
    }
  }
%}

/* A sampler run's notification object stays reachable while the run may
   call it. The plug-in's sampler defines the run's states, so the binding
   cannot tell a run's last notification; it knows that a plug-in notifies
   no more once the device has left the table and its bus is closed, and
   closing a bus takes every device of the bus out of the table. So an
   object is kept from a start that gives it (the plug-in may notify before
   start returns) until that start fails, or until its device's bus is
   closed by a close that began after it. The native part of a kept object
   lives as long: a record is one of its holders (callbacks.i), so the
   object's delete() (or its collection, which a record keeps from happening
   but may come the moment the record is gone) only marks it then, and the
   last holder to let it go frees it. One record
   stands for a device and an object however often that object is started
   on that device: an application that samples periodically with one object
   keeps one record, and every step below costs the same whatever the number
   of runs. */
%typemap(javaout) kvc::ResultVoid kvc::SamplerInterface::start {
    Start start = holdNotification(deviceHandle, samplerNotify, heldsamplerNotify);
    ResultVoid started = null;
    try {
      started = new ResultVoid($jnicall, true);
      return started;
    } finally {
      startEnded(start, started != null && !started.hasError());
    }
  }
%typemap(javacode) kvc::SamplerInterface %{
  /** As every proxy's (runtime.i); never set, as no callback is shown this object. */
  boolean swigReadOnly;

  /**
   * The runs of one notification object on one device: the object is held while one of its starts is under way or
   * a run that succeeded may still notify, that is, until a close of the device's bus that began after the run's
   * start.
   */
  static final class Run {
    private final Key key;
    // The notification object's native part the record holds; 0 when it had none (deleted).
    private final long notification;
    private int starting;
    // When the latest start that succeeded began; 0 when none did.
    private long latestRun;
    // Runs that began before this were ended by a close of the bus.
    private long endedBefore;

    private Run(Key key, long notification) {
      this.key = key;
      this.notification = notification;
    }

    private boolean mayNotify() {
      return starting > 0 || (latestRun != 0 && latestRun >= endedBefore);
    }
  }

  /** One start under way: its run, and when it began. */
  static final class Start {
    private final Run run;
    private final long began;

    private Start(Run run, long began) {
      this.run = run;
      this.began = began;
    }
  }

  /**
   * A device as it is in the table, its bus (null for a handle not in the table) and its handle's text, and a
   * notification object, by identity. The bus belongs to the key: a handle's text comes round again after 65,535
   * devices in one slot of the table, maybe on another bus, and a run there must not join a record that a close of
   * the first bus ends.
   */
  private static final class Key {
    private final String bus;
    private final String device;
    private final SamplerNotify notification;

    private Key(String bus, String device, SamplerNotify notification) {
      this.bus = bus;
      this.device = device;
      this.notification = notification;
    }

    @Override
    public boolean equals(Object other) {
      if (!(other instanceof Key)) {
        return false;
      }
      Key key = (Key) other;
      return key.notification == notification && key.device.equals(device) && java.util.Objects.equals(key.bus, bus);
    }

    @Override
    public int hashCode() {
      return (java.util.Objects.hashCode(bus) * 31 + device.hashCode()) * 31 + System.identityHashCode(notification);
    }
  }

  // Guarded by `runs`.
  private static final java.util.Map<Key, Run> runs = new java.util.HashMap<Key, Run>();
  private static final java.util.Map<String, java.util.Set<Run>> runsOfBus =
      new java.util.HashMap<String, java.util.Set<Run>>();
  // The bus of each device in the table, by its handle's text, and the devices of each bus.
  private static final java.util.Map<String, String> deviceBuses = new java.util.HashMap<String, String>();
  private static final java.util.Map<String, java.util.Set<String>> busDevices =
      new java.util.HashMap<String, java.util.Set<String>>();
  private static long clock;

  static void deviceAdded(ResultDeviceHandle added, DeviceId device) {
    if (!added.hasError()) {
      String handle = added.getResult().toString();
      String bus = busKey(device.getBusHardwareId());
      synchronized (runs) {
        deviceBuses.put(handle, bus);
        busDevices.computeIfAbsent(bus, key -> new java.util.HashSet<String>()).add(handle);
      }
    }
  }

  static void deviceRemoved(DeviceHandle deviceHandle) {
    if (deviceHandle != null) {
      String handle = deviceHandle.toString();
      synchronized (runs) {
        String bus = deviceBuses.remove(handle);
        java.util.Set<String> devices = bus == null ? null : busDevices.get(bus);
        if (devices != null && devices.remove(handle) && devices.isEmpty()) {
          busDevices.remove(bus);
        }
      }
    }
  }

  /** Before a start that hands the plug-in `address`, the notification object's native part, held for the call. */
  static Start holdNotification(DeviceHandle deviceHandle, SamplerNotify notification, long address) {
    if (deviceHandle == null || notification == null) {
      return null;
    }
    String device = deviceHandle.toString();
    synchronized (runs) {
      Key key = new Key(deviceBuses.get(device), device, notification);
      Run run = runs.get(key);
      if (run == null) {
        // The record holds the native part the call hands over; a record found instead holds the same: the proxy's
        // address stays that while it is held, or is 0.
        run = new Run(key, address);
        KelvoraJNI.CallbackHolds.holdAgain(address);
        runs.put(key, run);
        if (run.key.bus != null) {
          runsOfBus.computeIfAbsent(run.key.bus, bus -> new java.util.HashSet<Run>()).add(run);
        }
      }
      run.starting++;
      return new Start(run, ++clock);
    }
  }

  /** After the start returned (`succeeded`) or failed. */
  static void startEnded(Start start, boolean succeeded) {
    if (start == null) {
      return;
    }
    Run run = start.run;
    long letGo = 0;
    synchronized (runs) {
      run.starting--;
      if (succeeded && start.began > run.latestRun) {
        run.latestRun = start.began;
      }
      if (!run.mayNotify()) {
        letGo = release(run);
      }
    }
    KelvoraJNI.CallbackHolds.letGo(letGo);
  }

  /**
   * Takes the record out. Answers the address of the native part it held (0: none), for the caller to let go of once
   * it no longer holds `runs`: the last holder frees a deleted object, whose destruction calls its Java code. Caller
   * holds `runs`.
   */
  private static long release(Run run) {
    runs.remove(run.key, run);
    java.util.Set<Run> ofBus = run.key.bus == null ? null : runsOfBus.get(run.key.bus);
    if (ofBus != null && ofBus.remove(run) && ofBus.isEmpty()) {
      runsOfBus.remove(run.key.bus);
    }
    return run.notification;
  }

  /** Before a bus is closed: the runs started by then are those the close may end. */
  static long closingBus() {
    synchronized (runs) {
      return ++clock;
    }
  }

  static void busClosed(KelvoraAccessor accessor, BusHardwareId bus, long closing) {
    // Still open: closed only for one of its users, or opened again since.
    if (bus == null || accessor.isBusHardwareOpen(bus)) {
      return;
    }
    String key = busKey(bus);
    long[] letGo;
    int lettingGo = 0;
    synchronized (runs) {
      // The close took the bus's devices out of the table.
      java.util.Set<String> devices = busDevices.remove(key);
      if (devices != null) {
        for (String device : devices) {
          deviceBuses.remove(device);
        }
      }
      java.util.Set<Run> ofBus = runsOfBus.get(key);
      if (ofBus == null) {
        return;
      }
      letGo = new long[ofBus.size()];
      for (Run run : new java.util.ArrayList<Run>(ofBus)) {
        run.endedBefore = Math.max(run.endedBefore, closing);
        if (!run.mayNotify()) {
          letGo[lettingGo++] = release(run);
        }
      }
    }
    for (int i = 0; i < lettingGo; i++) {
      KelvoraJNI.CallbackHolds.letGo(letGo[i]);
    }
  }

  // Bus hardware identifiers are equal when all but their names are.
  private static String busKey(BusHardwareId bus) {
    return bus.getBusHardware() + '\0' + bus.getProtocol() + '\0' + bus.getHardwareSpecifier() + '\0'
        + bus.getExtraHardwareSpecifier();
  }
%}

%include "kelvora/core/od_library.hpp"
%include "kelvora/core/profinet_dcp.hpp"
%include "kelvora/core/sampler_interface.hpp"
%include "kelvora/core/kelvora_accessor.hpp"
