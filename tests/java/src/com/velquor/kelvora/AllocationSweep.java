package com.velquor.kelvora;

import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Collectors;

/**
 * Calls native methods of the glue class with live objects and texts too long to be stored in place, making each
 * allocation of each call fail in turn (the allocation hook preloaded into this JVM): the first, then the second, and
 * so on until a call runs without reaching the armed one. One slice of the methods per JVM (started by
 * ExportAllocationTest). Before each method it prints "call NAME"; a failed allocation that ends in a Java exception
 * other than OutOfMemoryError is printed as an "unexpected" line.
 *
 * <p>Arguments: slice number, number of slices.
 */
final class AllocationSweep {
  static final String UNEXPECTED = "unexpected";

  /** Longer than any text kept inside a std::string, so every copy of it allocates. */
  private static final String TEXT = "a text too long to be kept in place";

  private static final int MOST_ALLOCATIONS = 5000;

  /** Everything handed to the library stays reachable: it may keep callbacks and objects it was given. */
  private static final List<Object> keptAlive = new ArrayList<>();

  private AllocationSweep() {}

  public static void main(String[] args) throws Exception {
    int slice = Integer.parseInt(args[0]);
    int slices = Integer.parseInt(args[1]);
    TestLibrary.load();
    // A plug-in loaded while an allocation is armed to fail would fail in its initialisers, inside the dynamic
    // loader, which does not survive an exception: the plug-in stays loaded, so it is initialised once, now.
    if (!TestBridge.keepLoaded(TestLibrary.simPluginPath())) {
      throw new IllegalStateException("the simulated plug-in cannot be loaded");
    }
    List<Method> methods = sweptMethods();
    int from = methods.size() * slice / slices;
    int to = methods.size() * (slice + 1) / slices;
    for (Method method : methods.subList(from, to)) {
      System.out.println("call " + method.getName());
      System.out.flush();
      int n = 1;
      for (; n <= MOST_ALLOCATIONS; n++) {
        Object[] arguments = liveArguments(method);
        Throwable thrown = null;
        TestBridge.failAllocation(n);
        try {
          method.invoke(null, arguments);
        } catch (InvocationTargetException e) {
          thrown = e.getCause();
        }
        boolean failed = TestBridge.allocationFailed();
        TestBridge.failAllocation(0);
        if (!failed) {
          break;
        }
        if (thrown != null && !(thrown instanceof OutOfMemoryError)) {
          System.out.println("  " + UNEXPECTED + ": allocation " + n + " failed, the call threw " + thrown);
        }
      }
      System.out.println("  " + (n - 1) + " allocations");
    }
    System.out.println(SweepProcess.DONE);
    System.out.flush();
  }

  /**
   * The native methods swept, in a fixed order. Not the deletes, which free what they are given (and allocate
   * nothing), nor the module initialisation the glue class already ran.
   */
  static List<Method> sweptMethods() {
    return Arrays.stream(KelvoraJNI.class.getDeclaredMethods())
        .filter(method -> Modifier.isNative(method.getModifiers()))
        .filter(method -> !method.getName().startsWith("delete_") && !method.getName().equals("swig_module_init"))
        .sorted(Comparator.comparing(Method::getName))
        .collect(Collectors.toList());
  }

  /**
   * Arguments of a call: each object parameter a new live object of its class, with its address beside it (before
   * it, or after it for the director connections); texts long, numbers small.
   */
  private static Object[] liveArguments(Method method) throws Exception {
    Class<?>[] types = method.getParameterTypes();
    Object[] arguments = new Object[types.length];
    for (int i = 0; i < types.length; i++) {
      if (types[i] == long.class && i + 1 < types.length && isProxy(types[i + 1])) {
        Object object = live(types[i + 1]);
        arguments[i] = TestLibrary.addressOf(object, types[i + 1]);
        arguments[++i] = object;
      } else if (isProxy(types[i]) && i + 1 < types.length && types[i + 1] == long.class) {
        Object object = live(types[i]);
        arguments[i] = object;
        arguments[++i] = TestLibrary.addressOf(object, types[i - 1]);
      } else {
        arguments[i] = value(types[i]);
      }
    }
    return arguments;
  }

  private static boolean isProxy(Class<?> type) {
    return !type.isPrimitive() && type != String.class && type != BigInteger.class;
  }

  private static Object value(Class<?> type) throws Exception {
    if (type == long.class) {
      return 0L;
    }
    if (type == int.class) {
      return 0;
    }
    if (type == short.class) {
      return (short) 7;
    }
    if (type == boolean.class) {
      return false;
    }
    if (type == String.class) {
      return TEXT;
    }
    if (type == BigInteger.class) {
      return BigInteger.TEN;
    }
    return live(type);
  }

  /** A new object of the class, holding something: a vector one element, a map one entry. */
  private static Object live(Class<?> type) throws Exception {
    Object object = make(type);
    keptAlive.add(object);
    return object;
  }

  private static Object make(Class<?> type) throws Exception {
    Object processWide = TestLibrary.processWideObject(type);
    if (processWide != null) {
      return processWide;
    }
    if (type == Result.class) {
      return new ResultVoid(TEXT);
    }
    if (type == KvcCallback.class) {
      return new KvcCallback() {
        @Override
        public ResultVoid callback() {
          return new ResultVoid(TEXT);
        }
      };
    }
    if (type == KvcDataTransferCallback.class) {
      return new KvcDataTransferCallback() {
        @Override
        public ResultVoid callback(DataTransferInfo info, int data) {
          return new ResultVoid(TEXT);
        }
      };
    }
    if (type == KvcScanBusCallback.class) {
      return new KvcScanBusCallback() {
        @Override
        public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
          return new ResultVoid(TEXT);
        }
      };
    }
    if (type == KvcLoggingCallback.class) {
      return new KvcLoggingCallback() {
        @Override
        public void callback(String payload, String formatted, String loggerName, long level, BigInteger time,
            long thread) {}
      };
    }
    if (type == SamplerNotify.class) {
      return new SamplerNotify() {
        @Override
        public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {}
      };
    }
    if (type == StringStringMap.class || type == StringStringMap.Iterator.class) {
      StringStringMap map = new StringStringMap();
      map.put(TEXT, TEXT);
      return type == StringStringMap.class ? map : iteratorAtItsEntry(map);
    }
    if (type == StringIntMap.class || type == StringIntMap.Iterator.class) {
      StringIntMap map = new StringIntMap();
      map.put(TEXT, 1);
      return type == StringIntMap.class ? map : iteratorAtItsEntry(map);
    }
    if (type == BusHardwareOptions.class) {
      BusHardwareOptions options = new BusHardwareOptions();
      options.addOption(TEXT, TEXT);
      return options;
    }
    Method add = elementAdder(type);
    Object made = simplest(type);
    if (add != null) {
      Class<?> element = add.getParameterTypes()[0];
      add.invoke(made, element == Long.class ? (Object) 7L : element == Short.class ? (Object) (short) 7 : live(element));
    }
    return made;
  }

  /** A vector's add(element), or null for any other class. */
  private static Method elementAdder(Class<?> type) {
    return Arrays.stream(type.getMethods())
        .filter(method -> method.getName().equals("add") && method.getParameterCount() == 1
            && method.getParameterTypes()[0] != Object.class)
        .findFirst()
        .orElse(null);
  }

  /** The iterator at the one entry of the map, which stays alive with it. */
  private static Object iteratorAtItsEntry(Object map) throws Exception {
    keptAlive.add(map);
    Method begin = map.getClass().getDeclaredMethod("begin");
    begin.setAccessible(true);
    return begin.invoke(map);
  }

  /** An object of the class made by its constructor with the fewest arguments, all texts and numbers. */
  private static Object simplest(Class<?> type) throws Exception {
    Constructor<?> simplest = Arrays.stream(type.getConstructors())
        .filter(constructor -> Arrays.stream(constructor.getParameterTypes())
            .allMatch(parameter -> parameter.isPrimitive() || parameter == String.class))
        .min(Comparator.comparingInt(Constructor::getParameterCount))
        .orElseThrow(() -> new IllegalStateException("no object of " + type.getName()));
    Class<?>[] parameters = simplest.getParameterTypes();
    Object[] arguments = new Object[parameters.length];
    for (int i = 0; i < arguments.length; i++) {
      arguments[i] = value(parameters[i]);
    }
    return simplest.newInstance(arguments);
  }
}
