/* Who frees the native object behind a Java proxy, and when.

   A proxy that owns its object (made by a constructor, or a result returned
   by value) frees it exactly once: when the application calls delete(), or,
   when the application dropped the proxy without deleting it, on the
   binding's one cleaner thread after the collector found the proxy
   unreachable. A proxy of a lent object (a member, the payload a result
   holds, the accessor and its services) frees nothing and registers
   nothing.

   Nothing is finalised. A finalisable object is queued for the single
   finalizer thread even after delete() made its finalize() empty, and an
   application that reads at full speed outruns that thread until the heap
   is full of proxies waiting for it. A proxy's record, taken out by
   delete(), leaves no work for the collector. The record holds the address
   and the class's free function, never the proxy: holding the proxy would
   keep it reachable for ever, and a director's Java object could never be
   collected. */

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
%}

%typemap(javafinalize) SWIGTYPE ""

/* delete() frees an owned object at once (or gives it up when the ownership
   flag was cleared, as swigRelease and a director's disconnection do) and
   leaves nothing for the cleaner; later calls do nothing, also when threads
   race (the record frees at most once, so no lock on the proxy is needed;
   the fence keeps the proxy reachable, so the cleaner cannot take the
   record before delete() is done with it). Each class also
   gets swigFree, the free function its cleanup action calls: the delete
   export of that very class. A director's Java object is told by the native
   side while it is being freed (swigDirectorDisconnect calls delete() again,
   which then finds nothing left to do). */
%typemap(javadestruct, methodname="delete", methodmodifiers="public", parameters="") SWIGTYPE %{{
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
    $jnicall;
  }%}

%typemap(javadestruct_derived, methodname="delete", methodmodifiers="public", parameters="") SWIGTYPE %{{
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
