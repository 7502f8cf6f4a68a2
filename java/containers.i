/* The containers Java builds arguments with and reads results through:
   eight vectors, two maps with their iterators, and the six-byte MAC
   address. SWIG's own container wrappers give the members; the additions
   below make the capacity calls checked like the others and give the array
   an int size. */

namespace kvc {
class BusHardwareId;
class DeviceId;
class OdIndex;
struct ProfinetDevice;
struct SampleData;
struct SampledValue;
}

/* Capacity and reserve cross as Java int with the same checks as the other
   members: a capacity that does not fit and a negative count are refused. */
%ignore std::vector::capacity;
%ignore std::vector::reserve;
%extend std::vector {
  jint doCapacity() const throw (std::out_of_range) {
    return SWIG_VectorSize(self->capacity());
  }
  void doReserve(jint count) throw (std::out_of_range) {
    if (count < 0)
      throw std::out_of_range("vector reserve size must be positive");
    self->reserve(static_cast<size_t>(count));
  }
  %proxycode %{
  public int capacity() {
    return doCapacity();
  }

  public void reserve(int count) {
    doReserve(count);
  }

  /**
   * Refuses a change of a vector lent read-only (a callback's argument, or a part of one). `counted`: the public method
   * counted the change in modCount already; a refused change is none, so the iterators taken before go on.
   */
  final void swigRefuseChange(boolean counted) {
    if (swigReadOnly) {
      if (counted) {
        modCount--;
      }
      throw KelvoraJNI.readOnly(this);
    }
  }

  // The bulk operations java.util.ArrayList makes linear, with its results: AbstractList's would remove or insert
  // element by element, each moving the rest of the vector. These decide first, then move each slot at most once
  // (swigMoveSlot, swigAppendSlot: below, per kind of element) and remove what is left over in one call.

  @Override
  public boolean removeIf(java.util.function.Predicate<? super $typemap(jboxtype, T)> filter) {
    swigRefuseChange(false);
    java.util.Objects.requireNonNull(filter);
    int expectedModCount = modCount;
    int size = size();
    java.util.BitSet removed = new java.util.BitSet();
    // A predicate that throws leaves the vector as it was.
    for (int i = 0; i < size; i++) {
      if (filter.test(get(i))) {
        removed.set(i);
      }
    }
    if (modCount != expectedModCount) {
      throw new java.util.ConcurrentModificationException();
    }
    return swigRemoveMarked(removed);
  }

  @Override
  public boolean removeAll(java.util.Collection<?> c) {
    return swigRemoveMatching(c, false);
  }

  @Override
  public boolean retainAll(java.util.Collection<?> c) {
    return swigRemoveMatching(c, true);
  }

  /** Appends the elements of c, all or none, as addAll(size(), c). */
  @Override
  public boolean addAll(java.util.Collection<? extends $typemap(jboxtype, T)> c) {
    return addAll(size(), c);
  }

  @Override
  public boolean addAll(int index, java.util.Collection<? extends $typemap(jboxtype, T)> c) {
    swigRefuseChange(false);
    int size = size();
    if (index < 0 || index > size) {
      throw new IndexOutOfBoundsException("Index: " + index + ", Size: " + size);
    }
    Object[] added = c.toArray();
    modCount++;
    if (added.length == 0) {
      return false;
    }
    size = size();
    swigChanging();
    try {
      // Behind the vector: the new elements, then a copy of the vector's tail from index on.
      for (Object element : added) {
        doAdd(($typemap(jboxtype, T)) element);
      }
      for (int i = index; i < size; i++) {
        swigAppendSlot(i);
      }
    } catch (Throwable failure) {
      // An element that cannot be added (null, deleted, of another class) leaves the vector as it was.
      doRemoveRange(size, size());
      throw failure;
    }
    if (index < size) {
      int moved = added.length + size - index;
      for (int i = 0; i < moved; i++) {
        swigMoveSlot(size + i, index + i);
      }
      doRemoveRange(index + moved, size());
    }
    return true;
  }

  /** Removes the elements c contains, or does not contain; when contains throws, those decided before go, as in ArrayList. */
  private boolean swigRemoveMatching(java.util.Collection<?> c, boolean retain) {
    swigRefuseChange(false);
    java.util.Objects.requireNonNull(c);
    int size = size();
    java.util.BitSet removed = new java.util.BitSet();
    try {
      for (int i = 0; i < size; i++) {
        if (c.contains(get(i)) != retain) {
          removed.set(i);
        }
      }
    } catch (Throwable failure) {
      swigRemoveMarked(removed);
      throw failure;
    }
    return swigRemoveMarked(removed);
  }

  /** Removes the elements at the indices set in `removed`; the others close up in their order. */
  private boolean swigRemoveMarked(java.util.BitSet removed) {
    int first = removed.nextSetBit(0);
    if (first < 0) {
      return false;
    }
    int size = size();
    swigChanging();
    modCount++;
    int kept = first;
    for (int i = removed.nextClearBit(first); i < size; i = removed.nextClearBit(i + 1)) {
      swigMoveSlot(i, kept++);
    }
    doRemoveRange(kept, size);
    return true;
  }
  %}
}
%javamethodmodifiers std::vector::doCapacity "private";
%javamethodmodifiers std::vector::doReserve "private";

/* The library's std::vector<int64_t> is the Java IntVector; the vector's own
   copy constructor names it by the element type it has on every build. */
%typemap(in) const std::vector<int64_t> &other %{
  $1 = *($&1_ltype)&$input;
  if (!$1) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "std::vector< long long > const & is null");
    return $null;
  }
%}

/* Every change of a vector's slots goes through these members: a vector
   lent read-only refuses it before anything else, and one of objects makes
   the elements Java took copies first (swigChanging, below). */
%typemap(javaout) void doAdd, void doRemoveRange {
    swigRefuseChange(true);
    swigChanging();
    $jnicall;
  }
%typemap(javaout) void doReserve, void clear {
    swigRefuseChange(false);
    swigChanging();
    $jnicall;
  }
%typemap(javaout) int64_t doRemove, unsigned char doRemove {
    swigRefuseChange(true);
    return $jnicall;
  }
%typemap(javaout) int64_t doSet, unsigned char doSet {
    swigRefuseChange(false);
    return $jnicall;
  }

/* A vector of numbers hands out values, never views: its slots are copied
   through its own members. */
%define KV_VALUE_VECTOR(NAME, CTYPE, WHAT, ELEMENT)
%typemap(javaclassmodifiers) std::vector<CTYPE> %{/**
 * A list of WHAT held natively ({@code std::vector<CTYPE>}): a {@link java.util.List} with random access that the
 * library fills in results and reads as an argument. Each element is ELEMENT; get returns the value, and null cannot
 * be added or set (NullPointerException).
 * <p>
 * The bulk operations give what {@link java.util.ArrayList} gives: removeIf, removeAll and retainAll decide on every
 * element before they remove any, so a predicate that throws leaves the vector as it was, and a contains that throws
 * leaves the removals decided before it; addAll, with an index or without, adds all the elements or none of them (one
 * that cannot be added leaves the vector as it was), and {@code v.addAll(v)} adds v's elements once more.
 * <p>
 * A vector made by a constructor is the application's (see {@link #delete()}); one lent by another object (a result's
 * payload, a member) lives as long as that object. One that a callback is shown, or that is taken from what a callback
 * is shown, is lent read-only for the call: reading works as always, and every change (add, set, remove, clear,
 * reserve, the bulk operations, and those through its iterators and subList) throws UnsupportedOperationException;
 * copy it to keep or change it. It has no lock: use a vector on one thread at a time.
 */
public class%}
%extend std::vector<CTYPE> {
%proxycode %{
  /** Nothing to do before the slots change: Java holds no view of an element. */
  void swigChanging() {}

  /** Slot `to` takes the value of slot `from`. */
  private void swigMoveSlot(int from, int to) {
    doSet(to, doGet(from));
  }

  /** Adds the value of slot `from` at the end. */
  private void swigAppendSlot(int from) {
    doAdd(doGet(from));
  }
%}
}
%template(NAME) std::vector<CTYPE>;
%enddef
KV_VALUE_VECTOR(IntVector, int64_t, 64-bit numbers, a Long)
KV_VALUE_VECTOR(ByteVector, uint8_t, bytes, a Short from 0 to 255 (a value added or set keeps its low 8 bits))

/* A vector of objects lends its elements: get gives a view of the element's
   slot (ownership.i), so a change made through it is in the vector. The
   vector's record keeps the elements' records by index and, before anything
   changes its slots, makes each element Java may still hold the owner of a
   copy of itself (its delete() leaves them the storage instead): an element
   Java took keeps the value it had, whatever happens to the vector later (a
   sort writes back elements it took). The copy is made through the vector's
   own exports (a vector of one copy, whose element is removed as a copy of
   its own), which every element type has. */
%typemap(javaout) const SWIGTYPE &doGet {
    long cPtr = $jnicall;
    return ($javaclassname) swigPart().element(index, cPtr, $javaclassname.swigViewType, swigCopies);
  }
%typemap(javaout) SWIGTYPE doRemove {
    swigRefuseChange(true);
    swigChanging();
    return new $javaclassname($jnicall, true);
  }
%typemap(javaout) SWIGTYPE doSet {
    swigRefuseChange(false);
    swigChanging();
    return new $javaclassname($jnicall, true);
  }

%define KV_OBJECT_VECTOR(NAME, CTYPE, ELEMENT)
%typemap(javaclassmodifiers) std::vector<CTYPE> %{/**
 * A list of {@link ELEMENT} objects held natively ({@code std::vector<CTYPE>}): a {@link java.util.List} with random
 * access that the library fills in results and reads as an argument.
 * <p>
 * {@link #get(int)} lends the element in its slot: a change made through it is in the vector, and get hands out the
 * same object again while the application may hold it. An element taken keeps its value whatever the vector does
 * later: before the vector changes (add, set, remove, clear, reserve, the bulk operations, the setter of the record
 * that holds it), each element the application may still hold becomes a copy of its own with the value it has then,
 * so that sort, reverse, shuffle and swap give the right elements. add and set store copies of the element given,
 * remove and set return copies; a null or deleted element cannot be added or set (NullPointerException).
 * <p>
 * The bulk operations give what {@link java.util.ArrayList} gives and move each element once. removeIf, removeAll and
 * retainAll hand the predicate or contains the elements as get hands them out, all of them before anything is
 * removed: a predicate that throws leaves the vector as it was, and a contains that throws leaves the removals
 * decided before it. addAll, with an index or without, adds all the elements or none of them (one that cannot be
 * added leaves the vector as it was), and {@code v.addAll(v)} adds copies of v's elements once more.
 * <p>
 * A vector made by a constructor is the application's (see {@link #delete()}); one lent by another object (a result's
 * payload, a member) lives as long as that object. One that a callback is shown, or that is taken from what a callback
 * is shown, is lent read-only for the call: reading works as always, and every change (add, set, remove, clear,
 * reserve, the bulk operations, those through its iterators and subList, and the setters of its elements and their
 * parts) throws UnsupportedOperationException; copy it to keep or change it. A vector and the elements taken from it
 * are one container without a lock: change it only while no other thread uses it or them.
 */
public class%}
%extend std::vector<CTYPE> {
%proxycode %{
  /** How an element of this class of vector becomes a copy of its own. */
  private static final KelvoraJNI.Part.Copies swigCopies = new KelvoraJNI.Part.Copies(ELEMENT::swigFree) {
    @Override
    long copy(long element) {
      long one = KelvoraJNI.new_##NAME##__SWIG_2(1, element, null);
      try {
        return KelvoraJNI.NAME##_doRemove(one, null, 0);
      } finally {
        KelvoraJNI.delete_##NAME(one);
      }
    }
  };

  /** Before the slots change: the elements Java may still hold become copies. */
  void swigChanging() {
    if (swigCPtr != 0) {
      KelvoraJNI.Part.changing(swigPart);
    }
  }

  /**
   * Slot `to` takes a copy of slot `from`, natively: no view of either is made. The caller made the views Java may
   * hold copies first (swigChanging).
   */
  private void swigMoveSlot(int from, int to) {
    ELEMENT.swigFree(KelvoraJNI.NAME##_doSet(swigCPtr, this, to, KelvoraJNI.NAME##_doGet(swigCPtr, this, from), null));
  }

  /** Adds a copy of slot `from` at the end, as swigMoveSlot. */
  private void swigAppendSlot(int from) {
    KelvoraJNI.NAME##_doAdd__SWIG_0(swigCPtr, this, KelvoraJNI.NAME##_doGet(swigCPtr, this, from), null);
  }
%}
}
%template(NAME) std::vector<CTYPE>;
%enddef
KV_OBJECT_VECTOR(BusHWIdVector, kvc::BusHardwareId, BusHardwareId)
KV_OBJECT_VECTOR(DeviceIdVector, kvc::DeviceId, DeviceId)
KV_OBJECT_VECTOR(ProfinetDeviceVector, kvc::ProfinetDevice, ProfinetDevice)
KV_OBJECT_VECTOR(OdIndexVector, kvc::OdIndex, OdIndex)
KV_OBJECT_VECTOR(SampleDataVector, kvc::SampleData, SampleData)
KV_OBJECT_VECTOR(SampledValueVector, kvc::SampledValue, SampledValue)
/* Setting a record's member vector replaces its elements: the views of
   them Java may hold become copies first. */
%typemap(javain, pre="    if (swigReadOnly) {\n      throw KelvoraJNI.readOnly(this);\n    }\n    if (swigCPtr != 0) {\n      getSampledValues().swigChanging();\n    }") std::vector<kvc::SampledValue> *sampledValues "$javaclassname.getCPtr($javainput)"
%typemap(javain, pre="    if (swigCPtr != 0) {\n      getTrackedAddresses().swigChanging();\n    }") std::vector<kvc::OdIndex> *trackedAddresses "$javaclassname.getCPtr($javainput)"
/* The other setters of the records a callback may be shown read-only. */
%typemap(javaout) void kvc::SampleData::iterationNumber, void kvc::SampledValue::value,
                  void kvc::SampledValue::collectTimeMsec {
    if (swigReadOnly) {
      throw KelvoraJNI.readOnly(this);
    }
    $jnicall;
  }
%typemap(javaout) const SWIGTYPE &doGet;
%typemap(javaout) void doAdd, void doRemoveRange, void doReserve, void clear;
%typemap(javaout) SWIGTYPE doRemove, SWIGTYPE doSet;
%typemap(javaout) int64_t doRemove, unsigned char doRemove, int64_t doSet, unsigned char doSet;

/* A map is a java.util.Map whose keySet(), values() and entrySet() are
   views of it: the entry set walks the map's own nodes, the key set and the
   values (java.util.AbstractMap's) walk the entry set, and a removal through
   any of them erases the node. SWIG's Java members give way to these
   (runtime.i); its native members stay.

   A map's iterators point into its nodes, and the entries of entrySet()
   hold them. Each one the application can reach (from begin, and the next
   of one) is recorded as a part the map lent (ownership.i): it keeps the
   map reachable, and the map ends it (the NullPointerException of a deleted
   proxy) as it erases the node it points to (remove, clear) or is deleted.
   The iterators of get, put and remove never leave the map's own methods,
   which delete them before they return, and a removal through a view
   erases through one of those, since the lent one ends with its node. */
%define KV_MAP(NAME, K, V, JK, JV, WHAT)
%typemap(javaclassmodifiers) std::map< K, V > %{/**
 * A map WHAT held natively ({@code std::map<K, V>}), ordered by key: a {@link java.util.Map} that the library
 * reads as an argument and fills in results. Neither keys nor values can be null (NullPointerException).
 * <p>
 * {@link #keySet()}, {@link #values()} and {@link #entrySet()} are views of the map, in key order: they show its
 * later changes, and a removal through them (remove, removeIf, removeAll, retainAll, clear, and their iterators'
 * remove) removes from the map. An entry's setValue writes into the map. {@code equals} and {@code hashCode} are those
 * of {@link java.util.Map}: equal to any map holding the same entries, with the same hash code.
 * <p>
 * An entry points into the map and reads its current value. Once its key is removed, or the map cleared or deleted,
 * it raises the NullPointerException "Attempt to use a deleted ...", and so does an iteration whose next entry the
 * map's own remove took away meanwhile: copy an entry ({@code Map.entry(e.getKey(), e.getValue())}) to keep it.
 * <p>
 * A map made by a constructor is the application's (see {@link #delete()}); one lent by another object lives as long
 * as that object. Like java.util.HashMap it has no lock: use a map and its views on one thread at a time.
 */
public class%}
%typemap(javaout) std::map< K, V >::iterator begin {
    return swigLend(new NAME.Iterator($jnicall, true));
  }
%typemap(javaout) std::map< K, V >::iterator getNextUnchecked {
    return ((NAME) swigOwner).swigLend(new NAME.Iterator($jnicall, true));
  }
%typemap(javaout) void removeUnchecked {
    if (swigCPtr != 0) {
      KelvoraJNI.Part.membersGoing(swigPart, iterator -> !((Iterator) iterator).isNot(itr));
    }
    $jnicall;
  }
%typemap(javaout) void clear {
    if (swigCPtr != 0) {
      KelvoraJNI.Part.membersGoing(swigPart, iterator -> true);
    }
    $jnicall;
  }
%typemap(javacode) std::map< K, V >::iterator %{
  /** The map this points into, kept reachable as long as this. */
  Object swigOwner;
  /** As every proxy's (runtime.i); never set: an iterator is made by its map, never shown to a callback. */
  boolean swigReadOnly;
%}
%extend std::map< K, V > {
%proxycode %{
  /** Records `iterator`, which points into this map, as a part the map lent; it keeps the map reachable. */
  Iterator swigLend(Iterator iterator) {
    iterator.swigOwner = this;
    swigPart().attach(iterator, Iterator.swigViewType, Iterator.getCPtr(iterator));
    return iterator;
  }

  @Override
  public int size() {
    return sizeImpl();
  }

  @Override
  public boolean containsKey(Object key) {
    return key instanceof JK && containsImpl((JK) key);
  }

  @Override
  public JV get(Object key) {
    Iterator itr = key instanceof JK ? swigFound((JK) key) : null;
    if (itr == null) {
      return null;
    }
    try {
      return itr.getValue();
    } finally {
      itr.delete();
    }
  }

  @Override
  public JV put(JK key, JV value) {
    Iterator itr = swigFound(key);
    if (itr == null) {
      putUnchecked(key, value);
      return null;
    }
    try {
      JV oldValue = itr.getValue();
      itr.setValue(value);
      return oldValue;
    } finally {
      itr.delete();
    }
  }

  @Override
  public JV remove(Object key) {
    Iterator itr = key instanceof JK ? swigFound((JK) key) : null;
    if (itr == null) {
      return null;
    }
    try {
      JV oldValue = itr.getValue();
      removeUnchecked(itr);
      return oldValue;
    } finally {
      itr.delete();
    }
  }

  /**
   * Where the map holds `key`, or null: an iterator of the caller's own, which deletes it once done (it is no part the
   * map lent, so leaving it to the cleaner would only make that thread's work).
   */
  private Iterator swigFound(JK key) {
    Iterator itr = find(key);
    Iterator end = end();
    boolean found;
    try {
      found = itr.isNot(end);
    } finally {
      end.delete();
    }
    if (!found) {
      itr.delete();
      return null;
    }
    return itr;
  }

  private transient java.util.Set<Entry<JK, JV>> swigEntries;

  /** The map's entries in key order, a view of the map (see the class description). */
  @Override
  public java.util.Set<Entry<JK, JV>> entrySet() {
    java.util.Set<Entry<JK, JV>> entries = swigEntries;
    if (entries == null) {
      entries = new EntrySet();
      swigEntries = entries;
    }
    return entries;
  }

  /** The entries, found by key in the map itself. */
  private final class EntrySet extends java.util.AbstractSet<Entry<JK, JV>> {
    @Override
    public int size() {
      return NAME.this.size();
    }

    @Override
    public boolean isEmpty() {
      return NAME.this.isEmpty();
    }

    @Override
    public void clear() {
      NAME.this.clear();
    }

    @Override
    public boolean contains(Object entry) {
      Iterator itr = swigFind(entry);
      if (itr == null) {
        return false;
      }
      itr.delete();
      return true;
    }

    @Override
    public boolean remove(Object entry) {
      Iterator itr = swigFind(entry);
      if (itr == null) {
        return false;
      }
      try {
        removeUnchecked(itr);
      } finally {
        itr.delete();
      }
      return true;
    }

    @Override
    public java.util.Iterator<Entry<JK, JV>> iterator() {
      return new EntryIterator();
    }
  }

  /** Where the map holds `entry`'s key with `entry`'s value, or null; as swigFound, the caller deletes it. */
  private Iterator swigFind(Object entry) {
    if (!(entry instanceof Entry) || !(((Entry<?, ?>) entry).getKey() instanceof JK)) {
      return null;
    }
    Iterator itr = swigFound((JK) ((Entry<?, ?>) entry).getKey());
    if (itr == null || java.util.Objects.equals(itr.getValue(), ((Entry<?, ?>) entry).getValue())) {
      return itr;
    }
    itr.delete();
    return null;
  }

  /** Walks the nodes through the iterators the map lends, which end with their node. */
  private final class EntryIterator implements java.util.Iterator<Entry<JK, JV>> {
    private final Iterator end = end();
    private Iterator next = begin();
    private Entry<JK, JV> last;

    @Override
    public boolean hasNext() {
      return next.isNot(end);
    }

    @Override
    public Entry<JK, JV> next() {
      if (!hasNext()) {
        throw new java.util.NoSuchElementException();
      }
      last = new NodeEntry(next);
      next = next.getNextUnchecked();
      return last;
    }

    @Override
    public void remove() {
      if (last == null) {
        throw new IllegalStateException();
      }
      NAME.this.remove(last.getKey());
      last = null;
    }
  }

  /** An entry read and written in its node. */
  private static final class NodeEntry implements Entry<JK, JV> {
    private final Iterator node;

    NodeEntry(Iterator node) {
      this.node = node;
    }

    @Override
    public JK getKey() {
      return node.getKey();
    }

    @Override
    public JV getValue() {
      return node.getValue();
    }

    @Override
    public JV setValue(JV value) {
      JV oldValue = node.getValue();
      node.setValue(value);
      return oldValue;
    }

    @Override
    public boolean equals(Object other) {
      return other instanceof Entry && java.util.Objects.equals(getKey(), ((Entry<?, ?>) other).getKey())
          && java.util.Objects.equals(getValue(), ((Entry<?, ?>) other).getValue());
    }

    @Override
    public int hashCode() {
      return java.util.Objects.hashCode(getKey()) ^ java.util.Objects.hashCode(getValue());
    }

    @Override
    public String toString() {
      return getKey() + "=" + getValue();
    }
  }
%}
}
%template(NAME) std::map< K, V >;
%typemap(javaout) std::map< K, V >::iterator begin;
%typemap(javaout) std::map< K, V >::iterator getNextUnchecked;
%typemap(javaout) void removeUnchecked, void clear;
%typemap(javacode) std::map< K, V >::iterator;
%enddef
KV_MAP(StringIntMap, std::string, int, String, Integer, from texts to numbers)
KV_MAP(StringStringMap, std::string, std::string, String, String, from texts to texts)

/* The array's size is always 6, as a Java int. */
%ignore std::array<uint8_t, 6>::size;
%rename(size) std::array<uint8_t, 6>::sizeAsInt;
%extend std::array<uint8_t, 6> {
  jint sizeAsInt() const {
    return static_cast<jint>(self->size());
  }
}
%typemap(javaclassmodifiers) std::array<uint8_t, 6> %{/**
 * A MAC address: six bytes in wire order.
 */
public class%}
%template(MacAddress) std::array<uint8_t, 6>;
