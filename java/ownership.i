/* Who frees the native object behind a Java proxy, and when.

   A proxy that owns its object (made by a constructor, or a result returned
   by value) frees it exactly once: when the application calls delete(), or,
   when the application dropped the proxy without deleting it, on the
   binding's one cleaner thread after the collector found the proxy
   unreachable. A proxy of a lent object (a member, the payload a result
   holds, the accessor and its services) frees nothing and has no record.

   Nothing is finalised. A finalisable object is queued for the single
   finalizer thread even after delete() made its finalize() empty, and an
   application that reads at full speed outruns that thread until the heap
   is full of proxies waiting for it. A proxy's record, taken out by
   delete(), leaves no work for the collector. The record holds the address
   and the class's free function, never the proxy: holding the proxy would
   keep it reachable for ever, and a director's Java object could never be
   collected.

   A proxy of a part of another object (a member, the payload a result
   holds, an element of a vector: a view) is tracked, weakly, by the proxy
   it was lent from, which hands out the same view again while Java may hold
   it: so each part has one view, and each view's fate is known in one
   place. When an owner's delete() frees its object, the views of its parts,
   at any depth, get address 0 and raise the NullPointerException of a
   deleted proxy. A vector keeps the elements taken from it instead: before
   it changes, each element view Java may still hold becomes the owner of a
   copy of its element, with the value it has then, and the views that
   element lent move into the copy (a change made through an element before
   that is in the vector as well); its own delete() leaves its storage to
   those views instead, and the collector frees it once they are
   unreachable: a view the application dropped is not known as dropped until
   the collector finds it, so copying there would copy every element read. */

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

  /** How the binding follows the views of one proxy class: each class has one, its swigViewType. */
  abstract static class ViewType {
    /** The view's address now: 0 once deleted, or once the part it shows is gone. */
    abstract long address(Object view);

    /**
     * The part the view shows is gone (`gone`: the view gets address 0, as a deleted proxy has) or was copied `delta`
     * bytes away; the views the view lent in turn follow.
     */
    abstract void relocate(Object view, long delta, boolean gone);

    /** `view`, lent again for the part `deleted` showed, takes over the views `deleted` lent. */
    abstract void takeOver(Object deleted, Object view);
  }

  /**
   * The views one proxy has lent, held weakly: a view the application dropped costs nothing once collected. A
   * vector's elements are kept by index, the others (members, payloads) in a small table by address. Lending may
   * happen on several threads at once (an object read by several threads), so the views have a lock; what is done
   * to them happens outside it, on the thread that deletes, changes or moves their object.
   *
   * <p>Each step costs the same however many views were lent before: a view lent again in place of one the
   * application deleted takes that one's place (a part has one entry), a change visits only the views it must deal
   * with, and the table of elements outlives changes of the vector (a sort alternates get and set).
   */
  static final class LentViews {
    private static final class View extends java.lang.ref.WeakReference<Object> {
      final ViewType type;
      final long address;
      /** Makes a view of a vector's element the owner of a copy of it; null for the other views. */
      final java.util.function.Consumer<Object> detach;

      View(Object view, ViewType type, long address, java.util.function.Consumer<Object> detach) {
        super(view);
        this.type = type;
        this.address = address;
        this.detach = detach;
      }

      /** The view, unless it was collected or no longer shows the part at its address (the application deleted it). */
      Object live() {
        Object view = get();
        return view != null && type.address(view) == address ? view : null;
      }

      boolean isElement() {
        return detach != null && detach != KEPT;
      }
    }

    private static final View[] NONE = new View[0];

    /** The views looked up by the part they show, by address (open addressing); null while there is none. */
    private View[] byAddress;
    private int byAddressCount;
    /**
     * Views no longer looked up that still answer for what they lent: a view the application deleted (the views it
     * lent still show parts of the part), or one of an element that left its slot.
     */
    private View[] retired = NONE;
    private int retiredCount;
    /** A vector's element views, by index; made with the first, and kept (emptied) when the vector changes. */
    private volatile View[] elements;
    /** The indices of `elements` that hold a view, so that a change visits those alone. */
    private int[] filled;
    private int filledCount;

    /**
     * Tracks `view`, lent for the part at `address`, unless the application may still hold the view lent for it
     * before: that one is returned then, and `view` stays unused.
     */
    synchronized Object member(Object view, ViewType type, long address) {
      return track(view, type, address, null);
    }

    private Object track(Object view, ViewType type, long address, java.util.function.Consumer<Object> detach) {
      View[] table = byAddress;
      if (table != null) {
        int mask = table.length - 1;
        int collected = -1;
        for (int i = slotOf(address, mask); table[i] != null; i = (i + 1) & mask) {
          View known = table[i];
          if (known.type == type && known.address == address && known.detach == detach) {
            Object held = known.live();
            if (held != null) {
              return held;
            }
            takeOver(known, view);
            table[i] = new View(view, type, address, detach);
            return view;
          }
          if (collected < 0 && known.get() == null) {
            collected = i;
          }
        }
        if (collected >= 0) {
          table[collected] = new View(view, type, address, detach);
          return view;
        }
      }
      keep(new View(view, type, address, detach));
      return view;
    }

    private static int slotOf(long address, int mask) {
      return (int) ((address * 0x9E3779B97F4A7C15L) >>> 32) & mask;
    }

    /**
     * The view lent for element `index` at `address` of the vector, if the application may still hold it. Read without
     * the lock: a view found live shows that element and is tracked (only a change of the vector, on the thread
     * changing it, takes views out), and one missed is looked for again under the lock.
     */
    Object element(int index, long address) {
      View[] known = elements;
      View view = known != null && index < known.length ? known[index] : null;
      return view != null && view.address == address ? view.live() : null;
    }

    /** As member, for element `index` of the vector, which `detach` copies. */
    synchronized Object element(Object view, ViewType type, long address, int index,
                                java.util.function.Consumer<Object> detach) {
      View[] views = elements;
      if (views == null || index >= views.length) {
        int length = views == null ? 16 : views.length;
        while (length <= index) {
          length *= 2;
        }
        views = views == null ? new View[length] : java.util.Arrays.copyOf(views, length);
        filled = filled == null ? new int[16] : filled;
        elements = views;
      }
      View known = views[index];
      if (known == null) {
        if (filledCount == filled.length) {
          filled = java.util.Arrays.copyOf(filled, filledCount * 2);
        }
        filled[filledCount++] = index;
      } else if (known.address == address) {
        Object held = known.live();
        if (held != null) {
          return held;
        }
        takeOver(known, view);
      } else if (known.get() != null) {
        // Another element once had this slot: its view stays tracked until the vector changes.
        retire(known);
      }
      views[index] = new View(view, type, address, detach);
      return view;
    }

    /**
     * What a view lent belongs to the part it shows, not to that view: a view lent again for the part, in place of
     * one the application deleted, takes over what the deleted one lent, so that a change or the end of the part
     * (through the new view, or the owner's setter or delete()) reaches those views too. A deleted view that was
     * collected lent nothing Java still holds (a view keeps the view it was lent from reachable).
     */
    private static void takeOver(View deleted, Object view) {
      Object old = deleted.get();
      if (old != null) {
        deleted.type.takeOver(old, view);
      }
    }

    private void retire(View view) {
      if (retiredCount == retired.length) {
        // Views the collector took leave; the list grows only while most are still held.
        int kept = 0;
        for (int i = 0; i < retiredCount; i++) {
          if (retired[i].get() != null) {
            retired[kept++] = retired[i];
          }
        }
        java.util.Arrays.fill(retired, kept, retiredCount, null);
        retiredCount = kept;
        if (retiredCount >= retired.length / 2) {
          retired = java.util.Arrays.copyOf(retired, Math.max(4, retired.length * 2));
        }
      }
      retired[retiredCount++] = view;
    }

    /**
     * Tracks a view: one to be looked up by its part, or, among the retired, an element's taken out and tracked again
     * or one the application deleted (so that a part has one view to look up).
     */
    private void keep(View view) {
      if (view.isElement() || view.live() == null) {
        retire(view);
        return;
      }
      View[] table = byAddress;
      if (table == null || (byAddressCount + 1) * 4 > table.length * 3) {
        table = rehash(table);
      }
      int mask = table.length - 1;
      int i = slotOf(view.address, mask);
      while (table[i] != null) {
        i = (i + 1) & mask;
      }
      table[i] = view;
      byAddressCount++;
    }

    /** The table without the views the collector took, at least four times as large as what is left. */
    private View[] rehash(View[] table) {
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
      View[] rehashed = new View[length];
      int mask = length - 1;
      for (int i = 0; table != null && i < table.length; i++) {
        View view = table[i];
        if (view != null && view.get() != null) {
          int j = slotOf(view.address, mask);
          while (rehashed[j] != null) {
            j = (j + 1) & mask;
          }
          rehashed[j] = view;
        }
      }
      byAddress = rehashed;
      byAddressCount = live;
      return rehashed;
    }

    /** Makes a view of a part whose storage its owner only keeps (no copy of it is ever made): see keeps. */
    private static final java.util.function.Consumer<Object> KEPT = view -> {};

    /**
     * Tracks `view`, lent for an object the owner does not hold but keeps allocated (a device's dictionary that a
     * result shares): like an element, while the application may still hold it, it keeps the owner's storage past the
     * owner's delete().
     */
    synchronized Object keeps(Object view, ViewType type, long address) {
      return track(view, type, address, KEPT);
    }

    /** Whether the application may still hold a view of an element of the vector, or one that keeps the storage. */
    synchronized boolean holdsElements() {
      View[] views = elements;
      for (int i = 0; i < filledCount; i++) {
        if (views[filled[i]].get() != null) {
          return true;
        }
      }
      for (int i = 0; byAddress != null && i < byAddress.length; i++) {
        if (byAddress[i] != null && byAddress[i].detach != null && byAddress[i].get() != null) {
          return true;
        }
      }
      for (int i = 0; i < retiredCount; i++) {
        if (retired[i].detach != null && retired[i].get() != null) {
          return true;
        }
      }
      return false;
    }

    private synchronized View[] takeAll() {
      int count = byAddressCount + retiredCount + filledCount;
      if (count == 0) {
        return NONE;
      }
      View[] taken = new View[count];
      int n = 0;
      for (int i = 0; byAddress != null && i < byAddress.length; i++) {
        if (byAddress[i] != null) {
          taken[n++] = byAddress[i];
        }
      }
      byAddress = null;
      byAddressCount = 0;
      System.arraycopy(retired, 0, taken, n, retiredCount);
      java.util.Arrays.fill(retired, 0, retiredCount, null);
      n += retiredCount;
      retiredCount = 0;
      View[] views = elements;
      for (int i = 0; i < filledCount; i++) {
        taken[n++] = views[filled[i]];
        views[filled[i]] = null;
      }
      filledCount = 0;
      return taken;
    }

    /** Its owner, a vector, is about to change: the elements taken from it become copies of their own. */
    static void ownerChanging(LentViews lent) {
      leave(lent, false, true, 0);
    }

    /**
     * Parts of its owner are about to go (a map erasing a node): the member views `going` picks end, the others stay
     * tracked.
     */
    static void membersGoing(LentViews lent, java.util.function.Predicate<Object> going) {
      if (lent == null) {
        return;
      }
      View[] taken = lent.takeAll();
      try {
        for (int i = 0; i < taken.length; i++) {
          View view = taken[i];
          Object proxy = view.live();
          if (proxy != null && view.detach == null && going.test(proxy)) {
            view.type.relocate(proxy, 0, true);
            taken[i] = null;
          }
        }
      } finally {
        synchronized (lent) {
          for (View view : taken) {
            if (view != null && view.get() != null) {
              lent.keep(view);
            }
          }
        }
      }
    }

    /** Its owner's object is freed, by the owner's delete() or with an object it is a part of: every view under it ends. */
    static void ownerGone(LentViews lent) {
      leave(lent, true, true, 0);
    }

    /** Its owner's object was copied `delta` bytes away: views of its members move along, elements become copies. */
    static void ownerMoved(LentViews lent, long delta) {
      leave(lent, false, false, delta);
    }

    private static void leave(LentViews lent, boolean elementsGone, boolean membersGone, long delta) {
      if (lent == null) {
        return;
      }
      View[] taken = lent.takeAll();
      int done = 0;
      try {
        for (; done < taken.length; done++) {
          View view = taken[done];
          Object proxy = view == null ? null : view.get();
          if (proxy == null) {
            continue;
          }
          if (view.detach == KEPT) {
            continue; // never the owner's part: it stays as it is
          } else if (view.detach != null && !elementsGone) {
            view.detach.accept(proxy);
          } else if (view.detach == null && !membersGone) {
            // A member stays a member of the moved object, and a view of it.
            view.type.relocate(proxy, delta, false);
            synchronized (lent) {
              lent.keep(new View(proxy, view.type, view.address + delta, null));
            }
          } else {
            view.type.relocate(proxy, 0, true);
          }
        }
      } finally {
        // Copying can run out of memory: the views not dealt with yet stay views of the object, which the failure
        // leaves as it was.
        synchronized (lent) {
          for (; done < taken.length; done++) {
            if (taken[done] != null && taken[done].get() != null) {
              lent.keep(taken[done]);
            }
          }
        }
      }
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

  /** The views of parts of this object that this proxy lent. */
  private transient volatile $imclassname.LentViews swigLent;

  /** How the binding follows a view of this class. */
  static final $imclassname.ViewType swigViewType = new $imclassname.ViewType() {
    @Override
    long address(Object view) {
      return (($javaclassname) view).swigCPtr;
    }

    @Override
    void relocate(Object view, long delta, boolean gone) {
      $javaclassname proxy = ($javaclassname) view;
      proxy.swigMoveAddress(delta, gone);
      $imclassname.LentViews lent = proxy.swigLent;
      if (gone) {
        proxy.swigLent = null;
        $imclassname.LentViews.ownerGone(lent);
      } else {
        $imclassname.LentViews.ownerMoved(lent, delta);
      }
    }

    @Override
    void takeOver(Object deleted, Object view) {
      (($javaclassname) view).swigLent = (($javaclassname) deleted).swigLent;
      (($javaclassname) deleted).swigLent = null;
    }
  };

  /** The views of parts of this object that this proxy lent, made with the first. */
  final $imclassname.LentViews swigLentViews() {
    $imclassname.LentViews lent = swigLent;
    if (lent == null) {
      synchronized ($imclassname.LentViews.class) {
        lent = swigLent;
        if (lent == null) {
          lent = new $imclassname.LentViews();
          swigLent = lent;
        }
      }
    }
    return lent;
  }

  /** Moves this proxy's address by `delta` (an address of 0 stays 0), or sets it to 0 when `gone`. */
  void swigMoveAddress(long delta, boolean gone) {
    if (gone) {
      swigCPtr = 0;
    } else if (swigCPtr != 0) {
      swigCPtr += delta;
    }
  }

  /**
   * Makes this proxy, a view of an element of a vector, the owner of `copy`, a copy of that element that `free`
   * frees. The views it lent move into the copy.
   */
  final void swigTakeCopy(long copy, java.util.function.LongConsumer free) {
    long delta = copy - swigCPtr;
    swigMoveAddress(delta, false);
    swigOwn(copy, free);
    $imclassname.LentViews.ownerMoved(swigLent, delta);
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
   record before delete() is done with it; the views of the object's parts
   are dealt with under the proxy's lock, before any thread frees it). Each
   class also gets swigFree, the free function its cleanup action calls: the
   delete export of that very class, or (KV_OWNED_DELETE with a class of its
   own) what decides when that export may run. A director's Java object is told by the native
   side while it is being freed (swigDirectorDisconnect calls delete() again,
   which then finds nothing left to do). */
%define KV_OWNED_DELETE(TYPE, FREE, DOC)
%typemap(javadestruct, methodname="delete", methodmodifiers=DOC "\n  public", parameters="") TYPE %{{
    if (swigLent != null) {
      synchronized (this) {
        if (swigCMemOwn && swigCleanup != null && swigLent != null) {
          if (swigLent.holdsElements()) {
            // Elements Java may still hold keep the vector's storage (as a dictionary Java may still hold keeps the
            // result that shares it), and through their owner link this proxy, whose record frees it once neither is
            // reachable.
            swigCleanup = null;
            swigCMemOwn = false;
            swigCPtr = 0;
            return;
          }
          $imclassname.LentViews.ownerGone(swigLent);
          swigLent = null;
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
