package com.velquor.kelvora;

import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;

/**
 * Calls native methods of the glue class with null and zero arguments, one slice of them per JVM (started by
 * NullSweepTest). Before each call it prints the method's name, so a JVM that dies names the method that killed it.
 *
 * <p>Modes: "zero" calls every native method with 0, false and null for every argument; "receiver" calls every member
 * export with a live object of its class as the receiver and 0, false and null for every other argument.
 *
 * <p>Arguments: mode, slice number, number of slices.
 */
final class NullSweep {
  static final String DONE = SweepProcess.DONE;

  /**
   * Left out of the sweep. The glue class's initialiser already ran the module initialisation; running it again
   * would only look the same upcall methods up once more.
   */
  private static final Set<String> NOT_CALLED = Set.of("swig_module_init");

  private NullSweep() {}

  public static void main(String[] args) throws Exception {
    String mode = args[0];
    int slice = Integer.parseInt(args[1]);
    int slices = Integer.parseInt(args[2]);
    TestLibrary.load();
    List<Method> methods = sweptMethods(mode);
    int from = methods.size() * slice / slices;
    int to = methods.size() * (slice + 1) / slices;
    for (Method method : methods.subList(from, to)) {
      System.out.println("call " + method.getName());
      System.out.flush();
      Object[] arguments = zeroArguments(method);
      if (mode.equals("receiver")) {
        arguments[0] = receiverAddress(method.getParameterTypes()[1]);
        arguments[1] = receivers.get(method.getParameterTypes()[1]);
      }
      try {
        method.invoke(null, arguments);
      } catch (InvocationTargetException e) {
        System.out.println("  threw " + e.getCause());
      }
    }
    System.out.println(DONE);
    System.out.flush();
  }

  /** The native methods a mode calls, in a fixed order. */
  static List<Method> sweptMethods(String mode) {
    return Arrays.stream(KelvoraJNI.class.getDeclaredMethods())
        .filter(method -> Modifier.isNative(method.getModifiers()))
        .filter(method -> !NOT_CALLED.contains(method.getName()))
        .filter(method -> !mode.equals("receiver") || isMember(method))
        .sorted(Comparator.comparing(Method::getName))
        .collect(Collectors.toList());
  }

  /** An export of a member: the receiver's address first, then its Java proxy. */
  private static boolean isMember(Method method) {
    Class<?>[] types = method.getParameterTypes();
    return types.length >= 2 && types[0] == long.class && !types[1].isPrimitive() && types[1] != String.class
        && !method.getName().contains("director_connect") && !method.getName().contains("change_ownership");
  }

  private static Object[] zeroArguments(Method method) {
    Class<?>[] types = method.getParameterTypes();
    Object[] arguments = new Object[types.length];
    for (int i = 0; i < types.length; i++) {
      arguments[i] = zero(types[i]);
    }
    return arguments;
  }

  private static Object zero(Class<?> type) {
    if (type == long.class) {
      return 0L;
    }
    if (type == int.class) {
      return 0;
    }
    if (type == short.class) {
      return (short) 0;
    }
    if (type == boolean.class) {
      return false;
    }
    return null;
  }

  private static final java.util.Map<Class<?>, Object> receivers = new java.util.HashMap<>();

  /** The address of a live object of the class, made once per JVM; the proxy stays in `receivers`. */
  private static long receiverAddress(Class<?> type) throws Exception {
    if (!receivers.containsKey(type)) {
      receivers.put(type, receiverOf(type));
    }
    Object receiver = receivers.get(type);
    // A receiver of a base class may be an object of a derived one (Result): its address as the base.
    return TestLibrary.addressOf(receiver, type);
  }

  private static Object receiverOf(Class<?> type) throws Exception {
    Object processWide = TestLibrary.processWideObject(type);
    if (processWide != null) {
      return processWide;
    }
    if (type == Result.class) {
      return new ResultVoid();
    }
    if (type == StringStringMap.Iterator.class || type == StringIntMap.Iterator.class) {
      return iteratorAtAnEntry(type);
    }
    // Any other class: made by its constructor with the fewest arguments, all texts and numbers.
    Constructor<?> simplest = Arrays.stream(type.getConstructors())
        .filter(constructor -> Arrays.stream(constructor.getParameterTypes())
            .allMatch(parameter -> parameter.isPrimitive() || parameter == String.class))
        .min(Comparator.comparingInt(Constructor::getParameterCount))
        .orElseThrow(() -> new IllegalStateException("no receiver for " + type.getName()));
    Object[] arguments = new Object[simplest.getParameterCount()];
    Class<?>[] parameters = simplest.getParameterTypes();
    for (int i = 0; i < arguments.length; i++) {
      arguments[i] = parameters[i] == String.class ? "" : zero(parameters[i]);
    }
    return simplest.newInstance(arguments);
  }

  /** An iterator at the one entry of a map (an iterator at the end may not be read). */
  private static Object iteratorAtAnEntry(Class<?> type) throws Exception {
    Object map;
    if (type == StringStringMap.Iterator.class) {
      StringStringMap strings = new StringStringMap();
      strings.put("key", "value");
      map = strings;
    } else {
      StringIntMap numbers = new StringIntMap();
      numbers.put("key", 1);
      map = numbers;
    }
    Method begin = map.getClass().getDeclaredMethod("begin");
    begin.setAccessible(true);
    receivers.put(map.getClass(), map); // the map outlives its iterator
    return begin.invoke(map);
  }
}
