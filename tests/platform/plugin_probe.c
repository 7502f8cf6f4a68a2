/* The library as a plug-in sees it: plain C, none of the project's headers.
 * Loads the library the way a JVM does, finds KvGetClassObject through the
 * environment variable, and calls interface slots by index, checking the
 * identifier bytes and the adapter record's layout.
 *
 * Usage: plugin_probe <library> services|garbage|foreign|second-copy|unload
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

typedef struct {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} Guid;

typedef int32_t (*GetClassObject)(void** out, const Guid* iid, const void* logger);

static int failures = 0;

#define CHECK(condition)                                                        \
    do {                                                                        \
        if (!(condition)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                         \
        }                                                                       \
    } while (0)

/* Builds an identifier from a fixed template by writing up to six tag characters into data4[1]
   through data4[6], while data4[0] and data4[7] keep their template bytes. For example, tag "NICS"
   fills data4[1..4] and leaves data4[5] and data4[6] zero. A tag longer than six characters is cut
   at six. */
static Guid kelvoraIid(const char* tag) {
    Guid iid = {0x566C7172, 0x6B76, 0x6372, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    for (int i = 0; i < 6 && tag[i] != '\0'; ++i) {
        iid.data4[1 + i] = (uint8_t)tag[i];
    }
    return iid;
}

/* Slot i of an interface pointer's table. */
static void* slot(void* object, int index) { return (*(void***)object)[index]; }

typedef int32_t (*QueryInterfaceSlot)(void* self, const Guid* iid, void** out);
typedef uint32_t (*CountSlot)(void* self);

/* Calls slot 2 and returns the count it reports. checkRegistered relies on this count going 1 then
   0 after slot 0 added one reference. */
static uint32_t release(void* object) { return ((CountSlot)slot(object, 2))(object); }

/* An empty std::shared_ptr: two null pointers. */
static const void* noLogger(void) {
    /* Static, so the address stays valid after return. The entry point receives this two-pointer
       block as its logger argument. */
    static const void* empty[2] = {NULL, NULL};
    return empty;
}

/* Returns 0 unless the variable holds exactly sixteen upper-case hex digits, so lower-case text, a
   "0x" prefix or a shorter form all read as absent. "not an address" fails the length test; a
   sixteen-digit value is parsed as a base-16 address. */
static uintptr_t variableAddress(void) {
    const char* text = getenv("KvGetClassObject");
    if (text == NULL || strlen(text) != 16 || strspn(text, "0123456789ABCDEF") != 16) {
        return 0;
    }
    return (uintptr_t)strtoull(text, NULL, 16);
}

/* Compares each exported identifier's bytes with the one kelvoraIid builds from its tag, checks
   IID_IUnknown against fixed bytes and a Windows-only identifier for absence, then requires every
   listed function to be exported. */
static void checkIdentifiers(void* library) {
    static const struct {
        const char* symbol;
        const char* tag;
    } exported[] = {
        {"IID_IFunctionBinder", "fnbifd"}, {"IID_IMicrosecondTimers", "ustm"},
        {"IID_IPosixMicrosecondTimers", "ustmlx"}, {"IID_INetworkAdapters", "NICS"},
        {"IID_IEnumNetworkAdapters", "NICS_T"}, {"IID_ISocket", "socket"},
        {"IID_IEthernetSocket", "ethskt"},
    };
    for (size_t i = 0; i < sizeof(exported) / sizeof(exported[0]); ++i) {
        const Guid* found = dlsym(library, exported[i].symbol);
        const Guid expected = kelvoraIid(exported[i].tag);
        CHECK(found != NULL);
        if (found != NULL) {
            /* Compared only when the symbol exists, so a missing export counts as one failure
               instead of reading through NULL. */
            CHECK(memcmp(found, &expected, 16) == 0);
        }
    }
    /* Built by hand rather than by kelvoraIid, because data1 to data3 are zero here and only bytes
       8 and 15 are set. */
    const uint8_t unknownBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const Guid* unknown = dlsym(library, "IID_IUnknown");
    CHECK(unknown != NULL && memcmp(unknown, unknownBytes, 16) == 0);
    CHECK(dlsym(library, "IID_IWindowsMicrosecondTimers") == NULL);

    static const char* functions[] = {
        "PlatformGetErrorText", "IsSameGUID", "comPtrAssign", "comQIPtrAssign", "__registerKvGetClassObject",
        "castTimePointToUsec", "referenceUsecTimers", "dereferenceUsecTimers", "getRelativeTimePoint",
        "startUsecTimer", "isUsecTimerExpired", "getRelativeTimeAsUsec", "evalElapsedTimeUsec", "sleepUsec",
        "waitUsec", "posixUSleep", "posixNanoSleep",
    };
    /* Each missing function is named on stderr, which CHECK alone would not show. */
    for (size_t i = 0; i < sizeof(functions) / sizeof(functions[0]); ++i) {
        if (dlsym(library, functions[i]) == NULL) {
            fprintf(stderr, "not exported: %s\n", functions[i]);
            ++failures;
        }
    }
    /* Internal names stay local. */
    CHECK(dlsym(library, "kelvoraInterfacesMapPtr") == NULL);
}

/* For each served identifier, the object returned must answer slot 0 with the same pointer for the
   same identifier, which adds a reference. Two releases must then report 1 and 0, proving the
   object started with exactly one reference. */
static void checkRegistered(GetClassObject get) {
    static const char* registered[] = {"ustm", "ustmlx", "NICS", "socket"};
    for (size_t i = 0; i < sizeof(registered) / sizeof(registered[0]); ++i) {
        const Guid iid = kelvoraIid(registered[i]);
        void* object = NULL;
        CHECK(get(&object, &iid, noLogger()) == 0);
        CHECK(object != NULL);
        if (object == NULL) {
            continue;
        }
        void* again = NULL;
        CHECK(((QueryInterfaceSlot)slot(object, 0))(object, &iid, &again) == 0);
        CHECK(again == object);
        CHECK(release(object) == 1);
        CHECK(release(object) == 0);
    }
    /* Raw Ethernet needs the right to it; without, the refusal is the answer. */
    const Guid ethernet = kelvoraIid("ethskt");
    void* raw = NULL;
    const int32_t rawResult = get(&raw, &ethernet, noLogger());
    /* Success is always accepted. The one refusal code is accepted only when the probe runs
       without root. */
    CHECK(rawResult == 0 || (geteuid() != 0 && rawResult == (int32_t)0x8004000Du));
    /* Result and output must agree, with a non-null object exactly on success. */
    CHECK((rawResult == 0) == (raw != NULL));
    if (raw != NULL) {
        CHECK(release(raw) == 0);
    }
    static const char* refused[] = {"ustmws", "NICS_T", "fnbifd"};
    for (size_t i = 0; i < sizeof(refused) / sizeof(refused[0]); ++i) {
        const Guid iid = kelvoraIid(refused[i]);
        /* Preset to a non-null value so the following check shows the entry point clears the
           output when it refuses. */
        void* object = (void*)&iid;
        CHECK(get(&object, &iid, noLogger()) == (int32_t)0x80040026u);
        CHECK(object == NULL);
    }
}

/* The 64-byte adapter record, read by offset. */
static const char* textAt(const unsigned char* record, size_t offset) {
    const char* text;
    /* Copied out with memcpy because the record is a byte buffer with no alignment guarantee. The
       reads at offsets 8 and 16 treat those fields as pointer-sized. */
    memcpy(&text, record + offset, sizeof(text));
    return text;
}
static uint32_t wordAt(const unsigned char* record, size_t offset) {
    uint32_t word;
    memcpy(&word, record + offset, sizeof(word));
    return word;
}

/* Gets the adapter service, obtains a list object from slot 5, pages through it with slot 3 two
   records at a time, then asks slot 6 for one adapter by the name pointer placed at offset 8. The
   service counts as a failure and stops the check if it cannot be obtained. */
static void checkAdapters(GetClassObject get) {
    const Guid iid = kelvoraIid("NICS");
    void* adapters = NULL;
    if (get(&adapters, &iid, noLogger()) != 0) {
        ++failures;
        return;
    }
    typedef int32_t (*EnumSlot)(void* self, void** out, uint32_t flags);
    typedef int32_t (*NextSlot)(void* self, uint32_t count, unsigned char* out, uint32_t* fetched);
    typedef int32_t (*InfoSlot)(void* self, unsigned char* record);
    void* list = NULL;
    CHECK(((EnumSlot)slot(adapters, 5))(adapters, &list, 0) == 0);
    if (list != NULL) {
        unsigned char records[2][64];
        uint32_t fetched = 0;
        /* The 0xAB fill makes any record the callee did not write stand out from a zeroed one. */
        memset(records, 0xAB, sizeof(records));
        /* Ask for two: the second slot shows the record is exactly 64 bytes. */
        while (((NextSlot)slot(list, 3))(list, 2, &records[0][0], &fetched) >= 0 && fetched > 0) {
            for (uint32_t i = 0; i < fetched; ++i) {
                const char* name = textAt(records[i], 8);
                const char* description = textAt(records[i], 16);
                const uint32_t flags = wordAt(records[i], 24);
                CHECK(name != NULL && description != NULL);
                /* The description must begin with the adapter name, as "lo (Loopback interface)"
                   begins with "lo". */
                CHECK(strncmp(description, name, strlen(name)) == 0);
                /* Only the low four flag bits may be set. */
                CHECK(flags <= 0xF);
                CHECK(wordAt(records[i], 28) == 6); /* physAddrLength */
                if (strcmp(name, "lo") == 0) {
                    CHECK(strcmp(description, "lo (Loopback interface)") == 0);
                    CHECK((flags & 2) != 0);
                    CHECK(wordAt(records[i], 40) == 0x0100007F); /* 127.0.0.1, network order */
                }
            }
            /* Fewer than two records means the list is exhausted, so the loop stops here. */
            if (fetched == 1) {
                const unsigned char zero[64] = {0};
                CHECK(memcmp(records[1], zero, 64) == 0);
                break;
            }
        }
        release(list); /* the service still holds it as its current list */
    }
    /* Only the name pointer is filled in. On result 0 the name must still read "lo"; result 1 is
       accepted without further checks. */
    unsigned char record[64] = {0};
    const char* wanted = "lo";
    memcpy(record + 8, &wanted, sizeof(wanted));
    const int32_t found = ((InfoSlot)slot(adapters, 6))(adapters, record);
    CHECK(found == 0 || found == 1);
    if (found == 0) {
        CHECK(strcmp(textAt(record, 8), "lo") == 0);
    }
    /* The probe holds only this one reference, so the count must reach zero. */
    CHECK(release(adapters) == 0);
}

/* Slot 3 binds a function by name and must hand back the library's own exported address, while an
   unknown name yields one specific error code. A wait through slot 11 is then measured with slot
   8. */
static void checkTimers(GetClassObject get, void* library) {
    const Guid iid = kelvoraIid("ustmlx");
    void* timers = NULL;
    if (get(&timers, &iid, noLogger()) != 0) {
        ++failures;
        return;
    }
    typedef int32_t (*BindSlot)(void* self, long (**out)(void), const char* name);
    typedef uint64_t (*ClockSlot)(void* self);
    typedef int32_t (*WaitSlot)(void* self, uint32_t microseconds);
    long (*bound)(void) = NULL;
    CHECK(((BindSlot)slot(timers, 3))(timers, &bound, "getRelativeTimeAsUsec") == 0);
    CHECK((void*)bound == dlsym(library, "getRelativeTimeAsUsec"));
    CHECK(((BindSlot)slot(timers, 3))(timers, &bound, "winSleepUsecHighRes") == (int32_t)0x80070026u);
    const uint64_t before = ((ClockSlot)slot(timers, 8))(timers);
    CHECK(((WaitSlot)slot(timers, 11))(timers, 1000) == 0);
    const uint64_t after = ((ClockSlot)slot(timers, 8))(timers);
    /* A 1000 wait must advance the clock by at least 1000, which holds only if slot 8 counts in
       the same unit as the wait argument. A zero reading also fails. */
    CHECK(before != 0 && after >= before + 1000);
    CHECK(((WaitSlot)slot(timers, 13))(timers, 1000) == 0); /* NanoSleep */
    CHECK(release(timers) == 0);
}

/* A fresh socket reports handle -1. After creating an AF_UNIX datagram socket the handle must be
   non-negative. A first close succeeds, and a second close returns one specific error code. */
static void checkSocket(GetClassObject get) {
    const Guid iid = kelvoraIid("socket");
    void* socketObject = NULL;
    if (get(&socketObject, &iid, noLogger()) != 0) {
        ++failures;
        return;
    }
    typedef int32_t (*HandleSlot)(void* self, int64_t* handle);
    typedef int32_t (*CreateSlot)(void* self, int family, int type, int protocol);
    typedef int32_t (*CloseSlot)(void* self);
    int64_t handle = 0;
    CHECK(((HandleSlot)slot(socketObject, 3))(socketObject, &handle) == 0 && handle == -1);
    CHECK(((CreateSlot)slot(socketObject, 4))(socketObject, AF_UNIX, SOCK_DGRAM, 0) == 0);
    CHECK(((HandleSlot)slot(socketObject, 3))(socketObject, &handle) == 0 && handle >= 0);
    CHECK(((CloseSlot)slot(socketObject, 5))(socketObject) == 0);
    CHECK(((CloseSlot)slot(socketObject, 5))(socketObject) == (int32_t)0x80070009u);
    CHECK(release(socketObject) == 0);
}

static void* load(const char* path) {
    /* RTLD_LOCAL keeps the library's symbols out of the global namespace, and RTLD_NOW resolves
       all of them at load. A failed load exits with 2, apart from check failures, which exit with
       1. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        exit(2);
    }
    return library;
}

/* Returns non-zero only when both files opened, every write was complete and the last read hit end
   of file (0) rather than an error (-1). Mode 0700 keeps the copy executable for dlopen. */
static int copyFile(const char* from, const char* to) {
    const int in = open(from, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0700);
    char buffer[65536];
    ssize_t n = 0;
    int ok = in >= 0 && out >= 0;
    while (ok && (n = read(in, buffer, sizeof(buffer))) > 0) {
        ok = write(out, buffer, (size_t)n) == n;
    }
    if (in >= 0) {
        close(in);
    }
    if (out >= 0) {
        close(out);
    }
    return ok && n == 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <library> <scenario>\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    const char* scenario = argv[2];

    if (strcmp(scenario, "services") == 0) {
        /* Cleared first, so any value read after loading can only come from the library itself. */
        unsetenv("KvGetClassObject");
        void* library = load(path);
        void* exported = dlsym(library, "KvGetClassObject");
        CHECK(exported != NULL);
        /* Loading must publish the library's own entry point in the variable. */
        CHECK(variableAddress() == (uintptr_t)exported);
        if (exported != NULL) {
            /* The checks call through the address parsed from the variable, as a plug-in would. */
            GetClassObject get = (GetClassObject)variableAddress();
            checkIdentifiers(library);
            checkRegistered(get);
            checkAdapters(get);
            checkTimers(get, library);
            checkSocket(get);
        }
    } else if (strcmp(scenario, "garbage") == 0 || strcmp(scenario, "foreign") == 0) {
        /* An inherited value must not survive unless it names a loaded entry
         * point of the library: here text that is no address, or the address
         * of some other function. */
        char text[32];
        if (strcmp(scenario, "garbage") == 0) {
            strcpy(text, "not an address");
        } else {
            /* The address of copyFile is written in the exact sixteen-digit form variableAddress
               accepts, so only the check that it names the library's entry can reject it. */
            snprintf(text, sizeof(text), "%016llX", (unsigned long long)(uintptr_t)&copyFile);
        }
        setenv("KvGetClassObject", text, 1);
        void* library = load(path);
        /* After loading, the inherited value must be replaced by the library's own entry. */
        CHECK(variableAddress() == (uintptr_t)dlsym(library, "KvGetClassObject"));
    } else if (strcmp(scenario, "second-copy") == 0 || strcmp(scenario, "unload") == 0) {
        /* A second copy of the library keeps the first one's entry point, so
         * every plug-in of the process reaches one registry. */
        unsetenv("KvGetClassObject");
        void* first = load(path);
        const uintptr_t firstEntry = (uintptr_t)dlsym(first, "KvGetClassObject");
        char folder[] = "/tmp/kvplat-probe-XXXXXX";
        if (mkdtemp(folder) == NULL) {
            return 2;
        }
        /* Keeps only the file name, so the copy sits in the temporary folder under the same name. */
        const char* base = strrchr(path, '/') != NULL ? strrchr(path, '/') + 1 : path;
        char copy[512];
        snprintf(copy, sizeof(copy), "%s/%s", folder, base);
        CHECK(copyFile(path, copy));
        /* A different path makes dlopen map a separate copy instead of returning the first handle. */
        void* second = load(copy);
        const uintptr_t secondEntry = (uintptr_t)dlsym(second, "KvGetClassObject");
        /* A distinct non-zero address proves two copies are mapped. */
        CHECK(secondEntry != 0 && secondEntry != firstEntry);
        CHECK(variableAddress() == firstEntry);
        if (strcmp(scenario, "unload") == 0) {
            /* An unloaded library must not stay named: a plug-in loaded
             * later would jump into unmapped memory. Unloading the second
             * copy leaves the first one's value; unloading the first
             * removes it; a value someone else set stays. */
            dlclose(second);
            /* RTLD_NOLOAD returns NULL when the file is not mapped, which confirms the copy really
               unloaded. */
            CHECK(dlopen(copy, RTLD_NOW | RTLD_NOLOAD) == NULL);
            CHECK(variableAddress() == firstEntry);
            dlclose(first);
            CHECK(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == NULL);
            CHECK(getenv("KvGetClassObject") == NULL);
            first = load(path);
            setenv("KvGetClassObject", "someone else's", 1);
            dlclose(first);
            CHECK(getenv("KvGetClassObject") != NULL && strcmp(getenv("KvGetClassObject"), "someone else's") == 0);
        }
        /* Removes the copy before its folder, since rmdir only removes an empty directory. */
        unlink(copy);
        rmdir(folder);
    } else {
        fprintf(stderr, "unknown scenario %s\n", scenario);
        return 2;
    }
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("%s: ok\n", scenario);
    return 0;
}
