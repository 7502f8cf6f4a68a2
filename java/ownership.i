/* Who frees the native object behind a Java proxy, and when.

   A proxy that owns its object (made by a constructor, or a result returned
   by value) frees it exactly once: when the application calls delete(), or,
   when the application dropped the proxy without deleting it, on the
   binding's one cleaner thread after the collector found the proxy
   unreachable. A proxy of a lent object (a member, the payload a result
   holds, the accessor and its services) frees nothing and has no such
   record.

   Nothing is finalised. A finalisable object is queued for the single
   finalizer thread even after delete() made its finalize() empty, and an
   application that reads at full speed outruns that thread until the heap
   is full of proxies waiting for it. A proxy's record, taken out by
   delete(), leaves no work for the collector. The record holds the address
   and the class's free function, never the proxy: holding the proxy would
   keep it reachable for ever, and a director's Java object could never be
   collected.

   What was lent, and what a change or an end reaches. This is the one
   rule every path of the binding follows (the getters of members, of
   result payloads, of objects handed out by reference and of a dictionary's
   objects; vector elements; map entries; callback arguments):

   What a change or a delete() must reach is found from the native object
   that owns the memory, never through a Java proxy the application may
   delete or drop. A proxy of a part of another object (a member, the
   payload a result holds, an element of a vector, an object of a device's
   dictionary, a map's entry: a view) is only a handle on that part. The
   binding records the part itself (KelvoraJNI.Part), in a tree whose root
   stands for the owner of the memory: the object an owning proxy holds (a
   result, a vector, a record; an element that became a copy of its own),
   the upcall a callback argument is lent to, or the process (the accessor,
   its services, the option defaults). A device's dictionary is shared by the
   result it came in: its objects are recorded under that result, which
   keeps them allocated. Deleting a view, or the collector taking it,
   changes nothing about which parts a later change or end reaches. The
   record of what was lent lives as long as the owner or any part taken
   from it, and keeps the owner's memory allocated meanwhile.

   So: when an owner's delete() frees its object, or an upcall returns,
   every part taken from it, at any depth, gets address 0 and raises the
   NullPointerException of a deleted proxy. A vector keeps the elements
   taken from it instead: before it changes, each element Java may still
   hold becomes the owner of a copy of itself, with the value it has then,
   and the parts taken from it move into the copy (a change made through an
   element before that is in the vector as well); its own delete() leaves
   its storage to those elements instead, freed once none of them is
   reachable (a view the application dropped is not known as dropped until
   the collector finds it, so copying there would copy every element read).
   The objects of a dictionary never change or end while Java holds them.
   A view is handed out again for its part while its record lives and the
   application has not deleted it. */

/* The record of an owned object and the thread that frees what the
   application forgot, in the glue class so that the proxies reach them
   without making them public. It is a phantom reference of its own rather
   than a java.lang.ref.Cleaner registration: reading a result and deleting
   it must cost little more than the glue class's two calls, and a Cleaner
   takes a shared lock twice per object, allocates a second object and
   clears the reference through a native call. Here the record sits in a
   slot of its creating thread's registry (which keeps it reachable) and
   leaves it again on delete(), with one compare-and-set; once out it is
   garbage like its proxy, and the collector never sees it as a
   reference. */
%pragma(java) jniclasscode=%{
  /**
   * One native object owned by a proxy: freed at most once, when the proxy's delete() asks for it or, after the
   * collector found the proxy unreachable, on the thread "kelvora-cleaner" (or on a thread making new owned
   * objects, which frees collected ones as it goes, so that no application outruns the cleaner). It refers to the
   * address alone, never to the proxy.
   */
  static final class NativeObject extends java.lang.ref.PhantomReference<Object> {
    private static final java.lang.ref.ReferenceQueue<Object> unreachable = new java.lang.ref.ReferenceQueue<Object>();
    private static final ThreadLocal<Registry> registries = ThreadLocal.withInitial(Registry::new);
    private static final java.lang.invoke.VarHandle RELEASED;

    static {
      try {
        RELEASED = java.lang.invoke.MethodHandles.lookup().findVarHandle(NativeObject.class, "released", int.class);
      } catch (ReflectiveOperationException e) {
        throw new ExceptionInInitializerError(e);
      }
      Thread cleaner = new Thread(NativeObject::freeUnreachable, "kelvora-cleaner");
      cleaner.setDaemon(true);
      cleaner.start();
    }

    private final long address;
    private final java.util.function.LongConsumer free;
    private final Registry registry;
    private final int slot;
    @SuppressWarnings("unused") // through RELEASED
    private volatile int released;

    private NativeObject(Object proxy, long address, java.util.function.LongConsumer free, Registry registry) {
      super(proxy, unreachable);
      this.address = address;
      this.free = free;
      this.registry = registry;
      this.slot = registry.add(this);
    }

    /**
     * The object at the address, owned by the proxy, to be freed by `free`. Frees up to two objects whose proxies
     * were collected first: a thread that makes owned objects faster than the cleaner frees them then frees more
     * than it makes.
     */
    static NativeObject own(Object proxy, long address, java.util.function.LongConsumer free) {
      for (int i = 0; i < 2; i++) {
        java.lang.ref.Reference<?> collected = unreachable.poll();
        if (collected == null) {
          break;
        }
        ((NativeObject) collected).release(true);
      }
      return new NativeObject(proxy, address, free, registries.get());
    }

    /**
     * Frees the object now, or (when `freeIt` is false) gives it up without freeing it. Only the first call does
     * anything, whichever thread makes it.
     */
    void release(boolean freeIt) {
      if (!RELEASED.compareAndSet(this, 0, 1)) {
        return;
      }
      registry.remove(slot);
      if (freeIt) {
        free.accept(address);
      }
    }

    private static void freeUnreachable() {
      while (true) {
        try {
          ((NativeObject) unreachable.remove()).release(true);
        } catch (InterruptedException e) {
          // nothing else frees these objects: go on
        }
      }
    }
  }

  /**
   * The owned objects made on one thread, each in a slot: only that thread adds, and it removes its own without a
   * lock; another thread (the cleaner, or one that deletes a proxy it was handed) removes under the registry's lock
   * and hands the slot back through `returned`. Registries outlive their threads while they hold objects.
   */
  static final class Registry {
    private static final java.util.List<Registry> all = new java.util.ArrayList<Registry>();

    private final Thread owner = Thread.currentThread();
    private NativeObject[] slots = new NativeObject[64];
    private int[] free = new int[64];
    private int freeCount;
    private int used;
    /** Slots emptied by other threads; guarded by this registry. */
    private int[] returned = new int[16];
    private volatile int returnedCount;

    Registry() {
      synchronized (all) {
        all.removeIf(Registry::isForgotten);
        all.add(this);
      }
    }

    /** Empty, and its thread has ended (which makes the thread's last writes visible here). */
    private boolean isForgotten() {
      if (owner.isAlive()) {
        return false;
      }
      synchronized (this) {
        return used == freeCount + returnedCount;
      }
    }

    int add(NativeObject object) {
      if (freeCount == 0 && returnedCount != 0) {
        synchronized (this) {
          for (int i = 0; i < returnedCount; i++) {
            free[freeCount++] = returned[i];
          }
          returnedCount = 0;
        }
      }
      int slot;
      if (freeCount > 0) {
        slot = free[--freeCount];
      } else {
        if (used == slots.length) {
          synchronized (this) {
            slots = java.util.Arrays.copyOf(slots, used * 2);
            free = java.util.Arrays.copyOf(free, used * 2);
          }
        }
        slot = used++;
      }
      slots[slot] = object;
      return slot;
    }

    void remove(int slot) {
      if (Thread.currentThread() == owner) {
        slots[slot] = null;
        free[freeCount++] = slot;
        return;
      }
      synchronized (this) {
        slots[slot] = null;
        if (returnedCount == returned.length) {
          returned = java.util.Arrays.copyOf(returned, returned.length * 2);
        }
        returned[returnedCount] = slot;
        returnedCount = returnedCount + 1;
      }
    }
  }

  /** How the binding handles the proxies of one class: each class has one, its swigViewType. */
  abstract static class ViewType {
    /** The proxy's address now: 0 once deleted, or once the part it shows is gone. */
    abstract long address(Object view);

    /** Moves the proxy's address by `delta`, or to 0 when `gone` (it raises what a deleted proxy raises then). */
    abstract void move(Object view, long delta, boolean gone);

    /** A new proxy of the part at the address, owning nothing, that shows the part `part` stands for. */
    abstract Object view(long address, Part part);

    /** A new proxy that owns the copy at the address (which `free` frees), as the view of `part`. */
    abstract Object owner(long address, java.util.function.LongConsumer free, Part part);

    /** The proxy, a view of an element, becomes the owner of `copy`, which `free` frees. */
    abstract void takeCopy(Object view, long copy, java.util.function.LongConsumer free);

    /** Makes `part` the record of what the proxy shows. */
    abstract void setPart(Object view, Part part);

    /** Whether the proxy was lent read-only (a callback's const argument). */
    abstract boolean readOnly(Object view);
  }

  /**
   * The record of one part of a native object that Java was lent, or of an object whose parts Java was lent (the root
   * of a tree of them): where it is, how it lies in the part above it, the proxy that shows it, and what was lent from
   * it in turn. The rule it keeps is stated at the top of java/ownership.i; in short, a change or an end of a native
   * object reaches every part taken from it through this tree, never through the proxies.
   *
   * <p>Lifetimes. A record holds the one above it, and its proxy holds it; the record above holds it weakly. So a record
   * lives while its proxy, or any record below it, is reachable: as long as anything taken from it. A root holds its
   * owner's proxy, whose record frees the native object once nothing reaches it. A record also holds the proxy showing
   * it, which is handed out again while the record lives and the application has not deleted that proxy.
   *
   * <p>Lending may happen on several threads at once (an object read by several threads): what a record lent is
   * guarded by the record's lock. A change, a move or an end is made on the thread that changes, moves or frees the
   * object, while no other thread uses it (a vector and the elements taken from it are one container).
   *
   * <p>Each step costs the same however much was lent before: a part is found by its address (an element by its index)
   * and has one record, a change visits only the elements lent, and the tables outlive changes of the vector (a sort
   * alternates get and set).
   */
  static final class Part {
    /** The root of a tree: the object an owner's proxy owns, a callback's argument, or a process-wide object. */
    static final byte ROOT = 0;
    /** A part inside the one above (a member, a result's payload), or one it hands out by reference. */
    static final byte MEMBER = 1;
    /** An element of the vector above. */
    static final byte ELEMENT = 2;
    /** An object the one above (a result) keeps allocated without holding it: a dictionary's, which never changes. */
    static final byte KEPT = 3;

    /** How an element of one class of vector is copied natively, and how such a copy is freed. */
    abstract static class Copies {
      final java.util.function.LongConsumer free;

      Copies(java.util.function.LongConsumer free) {
        this.free = free;
      }

      /** A new copy of the element at the address, the caller's to free. */
      abstract long copy(long element);
    }

    /** What a record lent; made with the first. */
    private static final class Below {
      /** Members and kept parts by address, with open addressing; a slot whose record went is free again. */
      java.lang.ref.WeakReference<Part>[] byAddress;
      /** Slots of byAddress in use, those whose record went included. */
      int used;
      /** A vector's elements by index; kept (emptied) when the vector changes. */
      volatile java.lang.ref.WeakReference<Part>[] elements;
      /** The indices of elements that hold a record, so that a change visits those alone. */
      int[] filled;
      int filledCount;
    }

    /** Put in a slot of byAddress whose record the tree let go: free again, as one the collector cleared. */
    private static final java.lang.ref.WeakReference<Part> GONE = new java.lang.ref.WeakReference<Part>(null);
    private static final Part[] NONE = new Part[0];

    final ViewType type;
    private byte kind;
    private long address;
    /** The record above; null for a root. */
    private Part above;
    /** The proxy showing the part, or, for a root, its owner; null once the application deleted it. */
    private Object view;
    /** An element's index in its vector. */
    private int index;
    /** An element's copies. */
    private Copies copies;
    /** Lent read-only, as a callback's const argument, or a part of one: its proxies refuse changes. */
    final boolean readOnly;
    private Below below;

    private static final java.lang.invoke.VarHandle VIEW;
    private static final java.lang.invoke.VarHandle SLOT =
        java.lang.invoke.MethodHandles.arrayElementVarHandle(java.lang.ref.WeakReference[].class);

    static {
      try {
        VIEW = java.lang.invoke.MethodHandles.lookup().findVarHandle(Part.class, "view", Object.class);
      } catch (ReflectiveOperationException e) {
        throw new ExceptionInInitializerError(e);
      }
    }

    private Part(ViewType type, byte kind, long address, Part above, boolean readOnly) {
      this.type = type;
      this.kind = kind;
      this.address = address;
      this.above = above;
      this.readOnly = readOnly;
    }

    private Part(ViewType type, byte kind, long address, Part above) {
      this(type, kind, address, above, above.readOnly);
    }

    /** A new root for `proxy`, which shows the object at the address: the record of what it lends. */
    static Part root(Object proxy, ViewType type, long address) {
      Part root = new Part(type, ROOT, address, null, type.readOnly(proxy));
      root.view = proxy;
      // Published to other threads through the proxy's plain field: what was written before is seen with it.
      java.lang.invoke.VarHandle.releaseFence();
      type.setPart(proxy, root);
      return root;
    }

    /**
     * The proxy of the part at `address` that this one lends as `kind` (MEMBER or KEPT): the one lent before while its
     * record lives and the application has not deleted it, or a new one.
     */
    synchronized Object lend(long address, ViewType type, byte kind) {
      Part part = find(address, type, kind);
      if (part == null) {
        part = new Part(type, kind, address, this);
        insert(part);
      }
      return part.shownBy();
    }

    /** Records `view`, a proxy made elsewhere that shows the part at `address`, as a member this one lent. */
    synchronized void attach(Object view, ViewType type, long address) {
      Part part = new Part(type, MEMBER, address, this);
      part.view = view;
      type.setPart(view, part);
      insert(part);
    }

    /**
     * The proxy of element `index` at `address` of this vector, as lend. Looked for without the lock first: a record
     * found with its proxy showing that element is current (only a change of the vector, on the thread changing it,
     * takes records out), and one missed is looked for again under the lock.
     */
    Object element(int index, long address, ViewType type, Copies copies) {
      Below known = below;
      java.lang.ref.WeakReference<?>[] refs = known == null ? null : known.elements;
      if (refs != null && index < refs.length) {
        // Published with release under the lock: what was written before, the record's and its proxy's fields among
        // it, is seen here.
        java.lang.ref.WeakReference<?> ref = (java.lang.ref.WeakReference<?>) SLOT.getAcquire(refs, index);
        Part part = ref == null ? null : (Part) ref.get();
        if (part != null && part.address == address) {
          Object view = VIEW.getAcquire(part);
          if (part.isShownBy(view)) {
            return view;
          }
        }
      }
      return lendElement(index, address, type, copies);
    }

    @SuppressWarnings("unchecked")
    private synchronized Object lendElement(int index, long address, ViewType type, Copies copies) {
      Below b = below();
      java.lang.ref.WeakReference<Part>[] refs = b.elements;
      if (refs == null || index >= refs.length) {
        int length = refs == null ? 16 : refs.length;
        while (length <= index) {
          length *= 2;
        }
        refs = refs == null ? new java.lang.ref.WeakReference[length] : java.util.Arrays.copyOf(refs, length);
        b.filled = b.filled == null ? new int[16] : b.filled;
        b.elements = refs;
      }
      Part part = refs[index] == null ? null : refs[index].get();
      if (part == null || part.address != address) {
        if (part != null) {
          // Another element once had this slot: it stays recorded, so that a change of the vector reaches it.
          insert(part);
        }
        part = new Part(type, ELEMENT, address, this);
        part.index = index;
        part.copies = copies;
        Object shown = part.shownBy();
        putElement(b, refs, part);
        return shown;
      }
      return part.shownBy();
    }

    /**
     * Records `part` as the element at its index in `refs`, the table of elements of `b`: a slot that held no record
     * joins those a change visits. Published with release, for element's look without the lock.
     */
    private static void putElement(Below b, java.lang.ref.WeakReference<Part>[] refs, Part part) {
      if (refs[part.index] == null) {
        if (b.filledCount == b.filled.length) {
          b.filled = java.util.Arrays.copyOf(b.filled, b.filledCount * 2);
        }
        b.filled[b.filledCount++] = part.index;
      }
      SLOT.setRelease(refs, part.index, new java.lang.ref.WeakReference<Part>(part));
    }

    /** The proxy showing this part, made if there is none; under the lock of the record above. */
    private Object shownBy() {
      Object shown = view;
      if (!isShownBy(shown)) {
        shown = type.view(address, this);
        VIEW.setRelease(this, shown); // for element's look without the lock
      }
      return shown;
    }

    /** Whether `proxy` shows this part now. */
    private boolean isShownBy(Object proxy) {
      return proxy != null && type.address(proxy) == address;
    }

    /** The lock that guards this record's proxy: that of the record that lent it, or its own for a root. */
    private Object lock() {
      Part lender = above;
      return lender != null ? lender : this;
    }

    /** The application deleted `proxy`, a proxy of the part that owns nothing: the part stays, without it. */
    static void letGo(Part part, Object proxy) {
      synchronized (part.lock()) {
        if (part.view == proxy) {
          part.view = null;
        }
      }
    }

    /**
     * The owner of the object `part` stands for frees it (delete()): every part taken from it ends. But for the
     * elements (or a dictionary's objects) Java may still hold of a root: those keep the storage, and false is
     * returned, the parts left as they are.
     */
    static boolean ownerDeleting(Part part) {
      if (part.kind == ROOT && part.holds(false)) {
        return false;
      }
      part.end();
      return true;
    }

    /**
     * Whether Java may still hold something taken from this part: an element, a kept part, or (`members`) a member. A
     * root's members do not keep its storage, as its delete() ends them.
     */
    private synchronized boolean holds(boolean members) {
      Below b = below;
      if (b == null) {
        return false;
      }
      for (int i = 0; i < b.filledCount; i++) {
        if (b.elements[b.filled[i]].get() != null) {
          return true;
        }
      }
      for (int i = 0; b.byAddress != null && i < b.byAddress.length; i++) {
        Part part = b.byAddress[i] == null ? null : b.byAddress[i].get();
        if (part != null && (members || part.kind != MEMBER)) {
          return true;
        }
      }
      return false;
    }

    /** The part's memory is gone: its proxy, and every part taken from it at any depth, raise what a deleted proxy raises. */
    void end() {
      Object shown = view;
      view = null;
      if (shown != null) {
        type.move(shown, 0, true);
      }
      if (below == null) {
        return;
      }
      for (Part part : takeBelow(false)) {
        if (part.kind != KEPT) {
          part.end(); // a kept part was never this part's memory
        }
      }
    }

    /** Its vector is about to change: every element Java may still hold becomes the owner of a copy of its own. */
    static void changing(Part vector) {
      if (vector == null) {
        return;
      }
      Part[] elements = vector.takeBelow(true);
      if (elements.length == 0) {
        return;
      }
      int done = 0;
      try {
        for (; done < elements.length; done++) {
          elements[done].detach();
        }
      } finally {
        // Copying can run out of memory: the elements not dealt with yet stay the vector's, which the failure leaves
        // as it was.
        vector.putBack(elements, done);
      }
    }

    /** The parts of its owner `going` picks are about to go (a map erasing a node): they end, the others stay. */
    static void membersGoing(Part owner, java.util.function.Predicate<Object> going) {
      if (owner == null) {
        return;
      }
      java.util.List<Part> gone = new java.util.ArrayList<Part>();
      synchronized (owner) {
        Below b = owner.below;
        for (int i = 0; b != null && b.byAddress != null && i < b.byAddress.length; i++) {
          Part part = b.byAddress[i] == null ? null : b.byAddress[i].get();
          if (part != null && part.kind == MEMBER && part.isShownBy(part.view) && going.test(part.view)) {
            b.byAddress[i] = GONE;
            gone.add(part);
          }
        }
      }
      for (Part part : gone) {
        part.end();
      }
    }

    /**
     * An element of a changing vector becomes a root: the owner of a copy of itself, with the value it has now (its
     * proxy owns the copy; one made here does when the application deleted or dropped it but holds a part of it). One
     * that nothing was taken from and whose proxy the application deleted just goes.
     */
    private void detach() {
      Object shown = view;
      boolean showing = isShownBy(shown);
      if (!showing && !holds(true)) {
        view = null;
        return;
      }
      long copy = copies.copy(address);
      long delta = copy - address;
      if (showing) {
        type.takeCopy(shown, copy, copies.free);
      } else {
        view = type.owner(copy, copies.free, this);
      }
      kind = ROOT;
      above = null;
      address = copy;
      copies = null;
      moved(delta);
    }

    /**
     * The part's memory was copied `delta` bytes away: its members move along with their proxies, and the elements of
     * its vectors, whose storage is not the copy's, become copies of their own.
     */
    private void moved(long delta) {
      Part[] parts = takeBelow(false);
      int done = 0;
      try {
        for (; done < parts.length; done++) {
          Part part = parts[done];
          if (part.kind == MEMBER) {
            part.address += delta;
            if (part.view != null) {
              part.type.move(part.view, delta, false);
            }
            part.moved(delta);
          } else if (part.kind == ELEMENT) {
            part.detach();
            parts[done] = null;
          }
        }
      } finally {
        putBack(parts, 0);
      }
    }

    /**
     * Takes out what this part lent (`elementsOnly`: the elements alone), but for what the collector took: to be dealt
     * with outside the lock, and put back (putBack) as far as it stays this part's.
     */
    @SuppressWarnings("unchecked")
    private synchronized Part[] takeBelow(boolean elementsOnly) {
      Below b = below;
      if (b == null || (b.filledCount == 0 && b.byAddress == null)) {
        return NONE; // nothing lent, or the elements lent before went with an earlier change
      }
      java.util.List<Part> taken = new java.util.ArrayList<Part>();
      for (int i = 0; i < b.filledCount; i++) {
        Part part = b.elements[b.filled[i]].get();
        b.elements[b.filled[i]] = null;
        if (part != null) {
          taken.add(part);
        }
      }
      b.filledCount = 0;
      java.lang.ref.WeakReference<Part>[] table = b.byAddress;
      if (table != null) {
        for (int i = 0; i < table.length; i++) {
          Part part = table[i] == null ? null : table[i].get();
          if (part != null && (!elementsOnly || part.kind == ELEMENT)) {
            taken.add(part);
            table[i] = GONE;
          }
        }
      }
      return taken.toArray(NONE);
    }

    /** Puts back the parts from `from` on that are still this one's (not ended or become roots). */
    @SuppressWarnings("unchecked")
    private synchronized void putBack(Part[] parts, int from) {
      for (int i = from; i < parts.length; i++) {
        Part part = parts[i];
        if (part == null || part.above != this) {
          continue;
        }
        Below b = below();
        java.lang.ref.WeakReference<Part>[] refs = b.elements;
        if (part.kind == ELEMENT && refs != null && part.index < refs.length && refs[part.index] == null) {
          putElement(b, refs, part);
        } else {
          insert(part);
        }
      }
    }

    private Below below() {
      Below b = below;
      if (b == null) {
        b = new Below();
        below = b;
      }
      return b;
    }

    private Part find(long address, ViewType type, byte kind) {
      Below b = below;
      java.lang.ref.WeakReference<Part>[] table = b == null ? null : b.byAddress;
      if (table == null) {
        return null;
      }
      int mask = table.length - 1;
      for (int i = slotOf(address, mask); table[i] != null; i = (i + 1) & mask) {
        Part part = table[i].get();
        if (part != null && part.address == address && part.type == type && part.kind == kind) {
          return part;
        }
      }
      return null;
    }

    /** Records a part this one lent by its address: in a free slot on its way if there is one. */
    private void insert(Part part) {
      Below b = below();
      java.lang.ref.WeakReference<Part>[] table = b.byAddress;
      if (table == null || (b.used + 1) * 4 > table.length * 3) {
        table = rehash(b);
      }
      int mask = table.length - 1;
      int i = slotOf(part.address, mask);
      while (table[i] != null && table[i].get() != null) {
        i = (i + 1) & mask;
      }
      if (table[i] == null) {
        b.used++;
      }
      table[i] = new java.lang.ref.WeakReference<Part>(part);
    }

    /** The table without the slots whose record went, at least four times as large as what is left. */
    @SuppressWarnings("unchecked")
    private static java.lang.ref.WeakReference<Part>[] rehash(Below b) {
      java.lang.ref.WeakReference<Part>[] table = b.byAddress;
      int live = 0;
      for (int i = 0; table != null && i < table.length; i++) {
        if (table[i] != null && table[i].get() != null) {
          live++;
        }
      }
      int length = 4;
      while (length < (live + 1) * 4) {
        length *= 2;
      }
      java.lang.ref.WeakReference<Part>[] rehashed = new java.lang.ref.WeakReference[length];
      int mask = length - 1;
      // The collector may clear a reference after it was counted: what is copied is counted again.
      int used = 0;
      for (int i = 0; table != null && i < table.length; i++) {
        Part part = table[i] == null ? null : table[i].get();
        if (part != null) {
          int j = slotOf(part.address, mask);
          while (rehashed[j] != null) {
            j = (j + 1) & mask;
          }
          rehashed[j] = table[i];
          used++;
        }
      }
      b.byAddress = rehashed;
      b.used = used;
      return rehashed;
    }

    private static int slotOf(long address, int mask) {
      return (int) ((address * 0x9E3779B97F4A7C15L) >>> 32) & mask;
    }
  }
%}

/* A class at the root of its hierarchy keeps the ownership state; a derived
   class hands its own address and free function to it, so that the object is
   freed as what it is. */
%typemap(javabody) SWIGTYPE %{
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;
  private transient $imclassname.NativeObject swigCleanup;

  protected $javaclassname(long cPtr, boolean cMemoryOwn) {
    swigCPtr = cPtr;
    if (cMemoryOwn) {
      swigOwn(cPtr, $javaclassname::swigFree);
    }
  }

  /** Makes this proxy, which owns nothing yet, the owner of the native object at the address, which `free` frees. */
  protected final void swigOwn(long cPtr, java.util.function.LongConsumer free) {
    swigCMemOwn = true;
    swigCleanup = $imclassname.NativeObject.own(this, cPtr, free);
  }

  /** Gives up the native object without freeing it (someone else frees it now). */
  protected final void swigDisown() {
    $imclassname.NativeObject cleanup = swigCleanup;
    swigCleanup = null;
    swigCMemOwn = false;
    if (cleanup != null) {
      cleanup.release(false);
    }
    java.lang.ref.Reference.reachabilityFence(this);
  }

  protected static long getCPtr($javaclassname obj) {
    return (obj == null) ? 0 : obj.swigCPtr;
  }

  protected static long swigRelease($javaclassname obj) {
    long ptr = 0;
    if (obj != null) {
      if (!obj.swigCMemOwn)
        throw new RuntimeException("Cannot release ownership as memory is not owned");
      ptr = obj.swigCPtr;
      obj.swigCMemOwn = false;
      obj.delete();
    }
    return ptr;
  }

  /**
   * The record of what this proxy shows (ownership.i): of the part of another object it is a view of, or of its own
   * object once that lends a part. Null for a proxy that neither is a view nor lent anything, and once deleted.
   */
  transient $imclassname.Part swigPart;

  /** How the binding handles a proxy of this class. */
  static final $imclassname.ViewType swigViewType = new $imclassname.ViewType() {
    @Override
    long address(Object view) {
      return (($javaclassname) view).swigCPtr;
    }

    @Override
    void move(Object view, long delta, boolean gone) {
      (($javaclassname) view).swigMoveAddress(delta, gone);
    }

    @Override
    Object view(long address, $imclassname.Part part) {
      $javaclassname view = new $javaclassname(address, false);
      view.swigPart = part;
      view.swigReadOnly = part.readOnly;
      return view;
    }

    @Override
    Object owner(long address, java.util.function.LongConsumer free, $imclassname.Part part) {
      $javaclassname owner = new $javaclassname(address, false);
      owner.swigOwn(address, free);
      owner.swigPart = part;
      return owner;
    }

    @Override
    void takeCopy(Object view, long copy, java.util.function.LongConsumer free) {
      (($javaclassname) view).swigTakeCopy(copy, free);
    }

    @Override
    void setPart(Object view, $imclassname.Part part) {
      (($javaclassname) view).swigPart = part;
    }

    @Override
    boolean readOnly(Object view) {
      return (($javaclassname) view).swigReadOnly;
    }
  };

  /** The record of what this object lends: the one of the part it shows, or its own root, made with the first. */
  final $imclassname.Part swigPart() {
    $imclassname.Part part = swigPart;
    if (part != null) {
      java.lang.invoke.VarHandle.acquireFence(); // pairs with the release in Part.root and Part's lending
      return part;
    }
    // A root belongs to this proxy alone: its own lock (the one delete() takes) keeps a second from being made.
    // Nothing else is locked while it is held, so no order of locks can be inverted here.
    synchronized (this) {
      part = swigPart;
      return part != null ? part : $imclassname.Part.root(this, swigViewType, swigCPtr);
    }
  }

  /** Moves this proxy's address by `delta` (an address of 0 stays 0), or sets it to 0 when `gone`. */
  void swigMoveAddress(long delta, boolean gone) {
    if (gone) {
      swigCPtr = 0;
    } else if (swigCPtr != 0) {
      swigCPtr += delta;
    }
  }

  /** Makes this proxy, a view of an element of a vector, the owner of `copy`, a copy of that element that `free` frees. */
  final void swigTakeCopy(long copy, java.util.function.LongConsumer free) {
    swigMoveAddress(copy - swigCPtr, false);
    swigOwn(copy, free);
  }
%}

%typemap(javabody_derived) SWIGTYPE %{
  private transient long swigCPtr;
  /**
   * Where the base class's part lies in an object of this class: the same for every object, as no class of the
   * library has a virtual base, so the library is asked once rather than on every result a read returns.
   */
  private static long swigBaseOffset;
  private static volatile boolean swigBaseOffsetKnown;

  private static long swigBaseCPtr(long cPtr) {
    if (cPtr == 0) {
      return 0;
    }
    if (!swigBaseOffsetKnown) {
      swigBaseOffset = $imclassname.$javaclazznameSWIGUpcast(cPtr) - cPtr;
      swigBaseOffsetKnown = true;
    }
    return cPtr + swigBaseOffset;
  }

  protected $javaclassname(long cPtr, boolean cMemoryOwn) {
    super(swigBaseCPtr(cPtr), false);
    swigCPtr = cPtr;
    if (cMemoryOwn) {
      swigOwn(cPtr, $javaclassname::swigFree);
    }
  }

  protected static long getCPtr($javaclassname obj) {
    return (obj == null) ? 0 : obj.swigCPtr;
  }

  protected static long swigRelease($javaclassname obj) {
    long ptr = 0;
    if (obj != null) {
      if (!obj.swigCMemOwn)
        throw new RuntimeException("Cannot release ownership as memory is not owned");
      ptr = obj.swigCPtr;
      obj.swigCMemOwn = false;
      obj.delete();
    }
    return ptr;
  }

  @Override
  void swigMoveAddress(long delta, boolean gone) {
    if (gone) {
      swigCPtr = 0;
    } else if (swigCPtr != 0) {
      swigCPtr += delta;
    }
    super.swigMoveAddress(delta, gone);
  }
%}

%typemap(javafinalize) SWIGTYPE ""

/* delete() frees an owned object at once (or gives it up when the ownership
   flag was cleared, as swigRelease and a director's disconnection do) and
   leaves nothing for the cleaner; later calls do nothing, also when threads
   race (the record frees at most once, so no lock on the proxy is needed;
   the fence keeps the proxy reachable, so the cleaner cannot take the
   record before delete() is done with it; the parts the object lent are
   dealt with under the proxy's lock, before any thread frees it). Each
   class also gets swigFree, the free function its cleanup action calls: the
   delete export of that very class, or (KV_OWNED_DELETE with a class of its
   own) what decides when that export may run. A director's Java object is told by the native
   side while it is being freed (swigDirectorDisconnect calls delete() again,
   which then finds nothing left to do). */
%define KV_OWNED_DELETE(TYPE, FREE, DOC)
%typemap(javadestruct, methodname="delete", methodmodifiers=DOC "\n  public", parameters="") TYPE %{{
    if (swigPart != null) {
      synchronized (this) {
        $imclassname.Part part = swigPart;
        if (part != null) {
          swigPart = null;
          if (!swigCMemOwn || swigCleanup == null) {
            $imclassname.Part.letGo(part, this); // a view: the part stays its owner's
          } else if (!$imclassname.Part.ownerDeleting(part)) {
            // Elements Java may still hold keep the vector's storage (as a dictionary Java may still hold keeps the
            // result that shares it), and through their records this proxy, whose record frees it once none of them
            // is reachable.
            swigCleanup = null;
            swigCMemOwn = false;
            swigCPtr = 0;
            return;
          }
        }
      }
    }
    $imclassname.NativeObject cleanup = swigCleanup;
    boolean owned = swigCMemOwn;
    swigCleanup = null;
    swigCMemOwn = false;
    swigCPtr = 0;
    if (cleanup != null) {
      cleanup.release(owned);
    }
    java.lang.ref.Reference.reachabilityFence(this);
  }

  static void swigFree(long swigCPtr) {
    FREE
  }%}
%enddef
/* What delete() does, for the application (the callback classes have their
   own: callbacks.i). */
%define KV_DELETE_DOC
"/**\n"
"   * Frees the native object now if this proxy owns it: it was made by a constructor, or is a result or other object\n"
"   * returned by value. A proxy of a lent object (a part of another object, an argument a callback is shown, the\n"
"   * accessor and its services) frees nothing and only stops showing it. Call it once no other thread uses this proxy;\n"
"   * a second call does nothing. Used afterwards, this proxy raises the NullPointerException \"Attempt to use a deleted\n"
"   * ...\".\n"
"   * <p>\n"
"   * The parts this object lent (its members, a result's payload, a vector's elements, and their parts in turn) belong\n"
"   * to the object, not to the proxy they were taken through. When this deletes the object they show, they raise the\n"
"   * same exception afterwards, but for the elements of a vector that Java still holds: those keep the values they\n"
"   * have, and the vector's storage with them until none of them is reachable. When this proxy is a lent one, they\n"
"   * stay parts of the object: a later change of it (through another proxy or its owner's setter) makes the elements\n"
"   * taken copies with the values they had, and its end ends them.\n"
"   */"
%enddef
KV_OWNED_DELETE(SWIGTYPE, $jnicall;, KV_DELETE_DOC)

%typemap(javadestruct_derived, methodname="delete", methodmodifiers=KV_DELETE_DOC "\n  public", parameters="") SWIGTYPE %{{
    swigCPtr = 0;
    super.delete();
  }

  static void swigFree(long swigCPtr) {
    $jnicall;
  }%}

/* A director handed to the native side is freed there; taken back, it is
   Java's to free again. */
%typemap(directorowner_release, methodname="swigReleaseOwnership") SWIGTYPE %{
  public synchronized void $methodname() {
    swigDisown();
    $jnicall;
  }
%}

%typemap(directorowner_take, methodname="swigTakeOwnership") SWIGTYPE %{
  public synchronized void $methodname() {
    if (!swigCMemOwn && swigCPtr != 0) {
      swigOwn(swigCPtr, $javaclassname::swigFree);
    }
    $jnicall;
  }
%}
