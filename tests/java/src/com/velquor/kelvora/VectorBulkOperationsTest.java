package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.velquor.kelvora.VectorElementsTest.Kind;
import java.util.AbstractCollection;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.Iterator;
import java.util.List;
import java.util.function.IntFunction;
import java.util.function.IntPredicate;
import java.util.function.Predicate;
import java.util.function.ToIntFunction;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The bulk operations of every vector (removeIf, removeAll, retainAll, addAll) against java.util.ArrayList
 * doing the same, failures included; and the elements Java took from an object vector keep their values through them.
 */
class VectorBulkOperationsTest {
  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  static Stream<Kind<?, ?>> kinds() {
    return Stream.concat(VectorElementsTest.kinds(), Stream.of(
        new Kind<IntVector, Long>("IntVector", IntVector::new, k -> (long) k, Long::intValue, null),
        new Kind<ByteVector, Short>("ByteVector", ByteVector::new, k -> (short) k, Short::intValue, null)));
  }

  /** How a list holds a key: an ArrayList the key itself, a vector an element made from it. */
  record Holding(IntFunction<Object> element, ToIntFunction<Object> key) {
    Predicate<Object> where(IntPredicate test) {
      return element -> test.test(key.applyAsInt(element));
    }

    /** Elements with these keys, a collection that finds an element by its key. */
    Collection<Object> of(int... keys) {
      return ofFailing(Integer.MAX_VALUE, keys);
    }

    /** As of, but the call of contains after the first `calls` throws. */
    Collection<Object> ofFailing(int calls, int... keys) {
      return new AbstractCollection<>() {
        private int asked;

        @Override
        public boolean contains(Object element) {
          failAfter(++asked, calls);
          int wanted = key.applyAsInt(element);
          return Arrays.stream(keys).anyMatch(k -> k == wanted);
        }

        @Override
        public Iterator<Object> iterator() {
          return Arrays.stream(keys).mapToObj(element).iterator();
        }

        @Override
        public int size() {
          return keys.length;
        }
      };
    }
  }

  static void failAfter(int call, int calls) {
    if (call > calls) {
      throw new IllegalStateException("failing on call " + call);
    }
  }

  /** A predicate whose calls after the first `calls` throw. */
  static <T> Predicate<T> failingAfter(int calls, Predicate<T> test) {
    int[] asked = {0};
    return element -> {
      failAfter(++asked[0], calls);
      return test.test(element);
    };
  }

  interface Operation {
    /** What the operation returns, or the class of what it throws. */
    Object apply(Holding holding, List<Object> list);
  }

  record Case(String name, int[] start, Operation operation) {
    @Override
    public String toString() {
      return name;
    }
  }

  private static final int[] START = {1, 2, 3, 4, 5, 6, 2, 7};
  private static final int[] EMPTY = {};

  private static final List<Case> CASES = List.of(
      new Case("removeIf of some", START, (h, l) -> l.removeIf(h.where(k -> k % 2 == 0))),
      new Case("removeIf of none", START, (h, l) -> l.removeIf(h.where(k -> k > 100))),
      new Case("removeIf of all", START, (h, l) -> l.removeIf(h.where(k -> k > 0))),
      new Case("removeIf of the last", START, (h, l) -> l.removeIf(h.where(k -> k == 7))),
      new Case("removeIf on an empty vector", EMPTY, (h, l) -> l.removeIf(h.where(k -> true))),
      new Case("removeIf(null)", START, (h, l) -> l.removeIf(null)),
      new Case("removeIf(null) on an empty vector", EMPTY, (h, l) -> l.removeIf(null)),
      new Case("removeIf whose predicate throws at the fifth element", START,
          (h, l) -> l.removeIf(failingAfter(4, h.where(k -> k % 2 == 0)))),
      new Case("removeIf whose predicate adds to the vector", START, (h, l) -> l.removeIf(element -> {
        if (h.key().applyAsInt(element) == 3) {
          l.add(h.element().apply(9));
        }
        return h.key().applyAsInt(element) % 2 == 0;
      })),
      new Case("removeAll of some", START, (h, l) -> l.removeAll(h.of(2, 5))),
      new Case("removeAll of none in it", START, (h, l) -> l.removeAll(h.of(9))),
      new Case("removeAll of an empty collection", START, (h, l) -> l.removeAll(h.of())),
      new Case("removeAll of itself", START, (h, l) -> l.removeAll(l)),
      new Case("removeAll(null)", START, (h, l) -> l.removeAll(null)),
      new Case("removeAll(null) on an empty vector", EMPTY, (h, l) -> l.removeAll(null)),
      new Case("removeAll whose contains throws at the fifth element", START,
          (h, l) -> l.removeAll(h.ofFailing(4, 2, 5, 7))),
      new Case("retainAll of some", START, (h, l) -> l.retainAll(h.of(2, 5))),
      new Case("retainAll of none in it", START, (h, l) -> l.retainAll(h.of(9))),
      new Case("retainAll of all", START, (h, l) -> l.retainAll(h.of(START))),
      new Case("retainAll of itself", START, (h, l) -> l.retainAll(l)),
      new Case("retainAll(null)", START, (h, l) -> l.retainAll(null)),
      new Case("retainAll whose contains throws at the fifth element", START,
          (h, l) -> l.retainAll(h.ofFailing(4, 2, 5, 7))),
      new Case("addAll at the front", START, (h, l) -> l.addAll(0, h.of(8, 9))),
      new Case("addAll in the middle, fewer than the tail", START, (h, l) -> l.addAll(3, h.of(8, 9))),
      new Case("addAll in the middle, more than the tail", START, (h, l) -> l.addAll(5, h.of(8, 9, 10, 11, 12))),
      new Case("addAll at the end", START, (h, l) -> l.addAll(8, h.of(8, 9))),
      new Case("addAll to an empty vector", EMPTY, (h, l) -> l.addAll(0, h.of(8, 9))),
      new Case("addAll of an empty collection", START, (h, l) -> l.addAll(3, h.of())),
      new Case("addAll of itself", START, (h, l) -> l.addAll(2, l)),
      new Case("addAll of a part of itself", START, (h, l) -> l.addAll(0, l.subList(1, 4))),
      new Case("addAll before the front", START, (h, l) -> l.addAll(-1, h.of(8))),
      new Case("addAll past the end", START, (h, l) -> l.addAll(9, h.of(8))),
      new Case("addAll(index, null)", START, (h, l) -> l.addAll(3, null)),
      new Case("addAll(index, null) past the end", START, (h, l) -> l.addAll(9, null)),
      new Case("addAll", START, (h, l) -> l.addAll(h.of(8, 9))),
      new Case("addAll to an empty vector at its end", EMPTY, (h, l) -> l.addAll(h.of(8, 9))),
      new Case("addAll of an empty collection at the end", START, (h, l) -> l.addAll(h.of())),
      new Case("addAll of itself at the end", START, (h, l) -> l.addAll(l)),
      new Case("addAll of a part of itself at the end", START, (h, l) -> l.addAll(l.subList(5, 8))),
      new Case("addAll(null)", START, (h, l) -> l.addAll(null)));

  static Stream<Arguments> cases() {
    return kinds().flatMap(kind -> CASES.stream().map(operation -> Arguments.of(kind, operation)));
  }

  /** What an operation gave and what the list holds afterwards, by key. */
  record Outcome(Object returned, List<Integer> after) {}

  private static Object run(Operation operation, Holding holding, List<Object> list) {
    try {
      return operation.apply(holding, list);
    } catch (RuntimeException e) {
      return e.getClass();
    }
  }

  @SuppressWarnings("unchecked")
  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("cases")
  <V extends List<E>, E> void givesWhatArrayListGives(Kind<V, E> kind, Case operation) {
    List<Object> keys = new ArrayList<>(IntStream.of(operation.start()).boxed().collect(Collectors.toList()));
    Object returned = run(operation.operation(), new Holding(k -> k, k -> (Integer) k), keys);
    Outcome expected = new Outcome(returned, keys.stream().map(k -> (Integer) k).collect(Collectors.toList()));

    V vector = kind.of(operation.start());
    Holding elements = new Holding(kind.element::apply, element -> kind.key.applyAsInt((E) element));
    Object vectorReturned = run(operation.operation(), elements, (List<Object>) vector);

    assertEquals(expected, new Outcome(vectorReturned, kind.keys(vector)));
  }

  /** A vector holds no null nor a deleted element: addAll refuses them before it changes anything. */
  @ParameterizedTest(name = "{0}")
  @MethodSource("kinds")
  <V extends List<E>, E> void anElementThatCannotBeAddedLeavesTheVectorAsItWas(Kind<V, E> kind) {
    List<E> refused = new ArrayList<>(List.of(kind.element.apply(8)));
    refused.add(null);
    E deleted = kind.element.apply(9);
    boolean deletable = !(deleted instanceof Number);
    if (deletable) {
      VectorElementsTest.call(deleted, "delete");
    }
    for (List<E> added : deletable ? List.of(refused, List.of(kind.element.apply(8), deleted)) : List.of(refused)) {
      // At an index inside, at the end, and without an index.
      for (Integer index : Arrays.asList(1, 3, null)) {
        V vector = kind.of(1, 2, 3);
        assertThrows(NullPointerException.class,
            () -> {
              if (index == null) {
                vector.addAll(added);
              } else {
                vector.addAll(index, added);
              }
            }, "addAll at " + index);
        assertEquals(List.of(1, 2, 3), kind.keys(vector), "addAll at " + index);
      }
    }
  }

  /** Bulk operations of a vector holding 1 to 6, with what it holds afterwards. */
  enum Bulk {
    REMOVE_IF("2 4 6") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.removeIf(element -> kind.key.applyAsInt(element) % 2 == 1);
      }
    },
    REMOVE_ALL("1 3 5 6") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.removeAll(List.of(vector.get(1), vector.get(3)));
      }
    },
    RETAIN_ALL("2 4") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.retainAll(List.of(vector.get(1), vector.get(3)));
      }
    },
    ADD_ALL("1 2 8 9 3 4 5 6") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.addAll(2, List.of(kind.element.apply(8), kind.element.apply(9)));
      }
    },
    ADD_ALL_OF_ITSELF("1 1 2 3 4 5 6 2 3 4 5 6") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.addAll(1, vector);
      }
    },
    ADD_ALL_OF_ITSELF_AT_THE_END("1 2 3 4 5 6 1 2 3 4 5 6") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.addAll(vector);
      }
    };

    final String after;

    Bulk(String after) {
      this.after = after;
    }

    abstract <E> void apply(Kind<?, E> kind, List<E> vector);
  }

  static Stream<Arguments> objectBulks() {
    return VectorElementsTest.kinds().flatMap(kind -> Stream.of(Bulk.values()).map(bulk -> Arguments.of(kind, bulk)));
  }

  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("objectBulks")
  <V extends List<E>, E> void anElementTakenBeforeABulkOperationKeepsItsValue(Kind<V, E> kind, Bulk bulk) {
    V vector = kind.of(1, 2, 3, 4, 5, 6);
    List<E> taken = new ArrayList<>(vector);

    bulk.apply(kind, vector);

    assertEquals(List.of(1, 2, 3, 4, 5, 6), kind.keys(taken));
    assertEquals(bulk.after, kind.keys(vector).stream().map(String::valueOf).collect(Collectors.joining(" ")));
    if (kind.setKey != null) {
      kind.setKey.accept(taken.get(1), 20);
      assertEquals(bulk.after, kind.keys(vector).stream().map(String::valueOf).collect(Collectors.joining(" ")),
          "an element taken before is a copy now");
    }
  }

  /**
   * The predicate of removeIf is handed the elements as get hands them out: the one the application holds, a change
   * through which is in the vector, and each keeps its value afterwards; a predicate that throws leaves the changes it
   * made and removes nothing.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("com.velquor.kelvora.VectorElementsTest#kinds")
  <V extends List<E>, E> void removeIfHandsThePredicateTheElementsJavaTakes(Kind<V, E> kind) {
    V vector = kind.of(1, 2, 3, 4);
    E second = vector.get(1);
    List<E> shown = new ArrayList<>();
    vector.removeIf(element -> {
      shown.add(element);
      int key = kind.key.applyAsInt(element);
      if (kind.setKey != null && key % 2 == 0) {
        kind.setKey.accept(element, key + 10);
      }
      return key % 2 == 1;
    });

    assertSame(second, shown.get(1));
    boolean changed = kind.setKey != null;
    assertEquals(changed ? List.of(1, 12, 3, 14) : List.of(1, 2, 3, 4), kind.keys(shown));
    assertEquals(changed ? List.of(12, 14) : List.of(2, 4), kind.keys(vector));

    if (changed) {
      Predicate<E> changeThenFail = element -> {
        kind.setKey.accept(element, kind.key.applyAsInt(element) + 1);
        return true;
      };
      assertThrows(IllegalStateException.class, () -> vector.removeIf(failingAfter(1, changeThenFail)));
      assertEquals(List.of(13, 14), kind.keys(vector));
    }
  }
}
