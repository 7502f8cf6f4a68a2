// Native side of the Java tests and benchmarks: calls the binding's callback
// objects the way a plug-in does (on a thread of its own, or on the calling
// thread), builds results from raw bytes no Java string could carry, and
// scripts the simulated plug-in. Built from the public headers only, like a
// plug-in; the objects it hands to Java are freed through the library's
// delete exports.

#include <jni.h>
#include <jvmti.h>

#include <dlfcn.h>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__;
// both paths set the one flag that nativeHeapBytes tests.
#define KV_TEST_ASAN_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_TEST_ASAN_MALLOC 1
#endif
#ifdef KV_TEST_ASAN_MALLOC
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kelvora/core/bus_hw_options_default.hpp"
#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/result.hpp"
#include "sim_plugin/sim_plugin_access.hpp"

namespace {

// Written by the last onNativeThread run and read later from a Java thread through the
// lastNativeThread exports, hence atomic.
std::atomic<bool> nativeThreadStayedAttached{false};
std::atomic<bool> nativeThreadThrew{false};
// Set by the Disarm guard in transferOnNativeThreadFailing once the armed callback returns or
// throws.
std::atomic<bool> nativeThreadAllocationFailed{false};

// A null string, or a failed GetStringUTFChars, gives an empty string. Otherwise the modified
// UTF-8 bytes are copied and the JVM's buffer is released at once.
std::string textOf(JNIEnv* env, jstring text) {
    if (text == nullptr) {
        return "";
    }
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string copy = chars != nullptr ? chars : "";
    if (chars != nullptr) {
        env->ReleaseStringUTFChars(text, chars);
    }
    return copy;
}

// Runs `work` on a new native thread, then notes whether the thread was left
// attached to the virtual machine and whether a C++ exception came out.
template <typename Work>
void onNativeThread(JNIEnv* env, Work work) {
    // The JavaVM is fetched on the calling thread, because a JNIEnv belongs to its own thread and
    // cannot be used on the new one.
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    std::thread thread([&] {
        try {
            work();
            // Cleared on success, so a previous run's exception does not carry over to this one.
            nativeThreadThrew = false;
        } catch (...) {
            nativeThreadThrew = true;
        }
        void* attached = nullptr;
        // Asked after the work: JNI_EDETACHED means whatever attached the thread also detached it,
        // and any other answer counts as still attached.
        nativeThreadStayedAttached = vm->GetEnv(&attached, JNI_VERSION_1_2) != JNI_EDETACHED;
    });
    // Joining before returning keeps the by-reference captures valid and makes both flags final
    // before Java reads them.
    thread.join();
}

// The pointer goes through intptr_t so that object<T> can turn the jlong back into the same
// address.
jlong address(kvc::Result* result) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(result));
}

// Nothing checks the address: Java must pass one that really holds a T.
template <typename T>
T* object(jlong address) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(address));
}

// Answers null if the class lookup, the array or any element fails, in each case with the JVM's
// exception left pending.
jobjectArray stringArray(JNIEnv* env, const std::vector<std::string>& lines) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    // The loop does nothing when NewObjectArray failed. Each element's local reference is deleted
    // right away, so long lists do not fill the local reference table.
    for (size_t i = 0; array != nullptr && i < lines.size(); ++i) {
        jstring line = env->NewStringUTF(lines[i].c_str());
        if (line == nullptr) {
            return nullptr;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    return array;
}

// A null array gives an empty vector; otherwise all bytes are copied in one call.
std::vector<uint8_t> bytesOf(JNIEnv* env, jbyteArray bytes) {
    std::vector<uint8_t> copy(bytes != nullptr ? static_cast<size_t>(env->GetArrayLength(bytes)) : 0);
    if (!copy.empty()) {
        env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(copy.size()), reinterpret_cast<jbyte*>(copy.data()));
    }
    return copy;
}

// A function of the preloaded allocation hook
// (tests/fixtures/failing_allocation_preload.cpp), or null with
// IllegalStateException raised when the JVM runs without it.
template <typename Function>
Function allocationHook(JNIEnv* env, const char* name) {
    // RTLD_DEFAULT searches the global symbol scope, which includes an LD_PRELOADed library.
    auto function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    if (function == nullptr) {
        // The caller gets null with the exception pending and must return to Java without further
        // JNI work.
        jclass failure = env->FindClass("java/lang/IllegalStateException");
        if (failure != nullptr) {
            env->ThrowNew(failure, "the allocation hook is not preloaded (LD_PRELOAD)");
        }
    }
    return function;
}

// Runs `work` on the control of the simulated plug-in copy at `plugin`, when
// that copy is loaded.
void withSim(JNIEnv* env, jstring plugin, const std::function<void(kvsim::Control&)>& work) {
    // When no copy is loaded at that path nothing runs, so setters do nothing and queries answer
    // their initial values.
    if (kvsim::Control* control = kvsim::controlOf(textOf(env, plugin))) {
        work(*control);
    }
}

// The option vocabulary as the C++ headers have it, one line a member:
// "<path>=<text or number>" for texts and numbers, and
// "<path>=@<offset in its holder> <more>" for lent members, where <more> is
// "<name>:<default>" for an option record and nothing for a nested group.
class Vocabulary {
public:
    // Filled in the order listAll visits constants and members.
    std::vector<std::string> lines;

private:
    // Overload resolution picks the line form from the member's type: texts and numbers print
    // their value, a BusHwOption prints its offset, name and default, and every other type is
    // taken as a nested group and listed recursively.
    template <typename Holder>
    void add(const std::string& path, const Holder&, const std::string& text) {
        lines.push_back(path + "=" + text);
    }
    template <typename Holder>
    void add(const std::string& path, const Holder&, unsigned long number) {
        lines.push_back(path + "=" + std::to_string(number));
    }
    template <typename Holder>
    void add(const std::string& path, const Holder&, unsigned number) {
        lines.push_back(path + "=" + std::to_string(number));
    }
    // The record's offset in its holder, followed by its name and its default value.
    template <typename Holder, typename T>
    void add(const std::string& path, const Holder& holder, const kvc::BusHwOption<T>& option) {
        lines.push_back(path + "=@" + std::to_string(offset(holder, option)) + " " + option.name + ":" + valueText(option.value));
    }
    // The group's own line comes first, then its members, each path extended by a dot.
    template <typename Holder, typename Group>
    void add(const std::string& path, const Holder& holder, const Group& group) {
        lines.push_back(path + "=@" + std::to_string(offset(holder, group)));
        list(path + ".", group);
    }

    static std::string valueText(const std::string& text) { return text; }
    template <typename T>
    static std::string valueText(T number) { return std::to_string(number); }

    // The byte distance from the start of the holder to the member.
    template <typename Holder, typename Member>
    static long offset(const Holder& holder, const Member& member) {
        return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&holder);
    }

// #m turns the member's C++ spelling into the path segment; each list overload must name its
// parameters prefix and o for this to compile.
#define KV_MEMBER(m) add(prefix + #m, o, o.m)
    void list(const std::string& prefix, const kvc::CanBaudRate& o) {
        KV_MEMBER(BAUD_RATE_1000K); KV_MEMBER(BAUD_RATE_800K); KV_MEMBER(BAUD_RATE_500K); KV_MEMBER(BAUD_RATE_250K);
        KV_MEMBER(BAUD_RATE_125K); KV_MEMBER(BAUD_RATE_100K); KV_MEMBER(BAUD_RATE_50K); KV_MEMBER(BAUD_RATE_20K);
        KV_MEMBER(BAUD_RATE_10K); KV_MEMBER(BAUD_RATE_5K);
    }
    void list(const std::string& prefix, const kvc::SerialBaudRate& o) {
        KV_MEMBER(BAUD_RATE_7200); KV_MEMBER(BAUD_RATE_9600); KV_MEMBER(BAUD_RATE_14400); KV_MEMBER(BAUD_RATE_19200);
        KV_MEMBER(BAUD_RATE_38400); KV_MEMBER(BAUD_RATE_56000); KV_MEMBER(BAUD_RATE_57600);
        KV_MEMBER(BAUD_RATE_115200); KV_MEMBER(BAUD_RATE_128000); KV_MEMBER(BAUD_RATE_256000);
    }
    void list(const std::string& prefix, const kvc::SerialParity& o) {
        KV_MEMBER(NONE); KV_MEMBER(ODD); KV_MEMBER(EVEN); KV_MEMBER(MARK); KV_MEMBER(SPACE);
    }
    void list(const std::string& prefix, const kvc::IxxatAdapterBusNumber& o) {
        KV_MEMBER(BUS_NUMBER_0_DEFAULT); KV_MEMBER(BUS_NUMBER_1); KV_MEMBER(BUS_NUMBER_2); KV_MEMBER(BUS_NUMBER_3);
    }
    void list(const std::string& prefix, const kvc::PeakAdapterBusNumber& o) {
        KV_MEMBER(BUS_NUMBER_1_DEFAULT); KV_MEMBER(BUS_NUMBER_2); KV_MEMBER(BUS_NUMBER_3); KV_MEMBER(BUS_NUMBER_4);
        KV_MEMBER(BUS_NUMBER_5); KV_MEMBER(BUS_NUMBER_6); KV_MEMBER(BUS_NUMBER_7); KV_MEMBER(BUS_NUMBER_8);
        KV_MEMBER(BUS_NUMBER_9); KV_MEMBER(BUS_NUMBER_10); KV_MEMBER(BUS_NUMBER_11); KV_MEMBER(BUS_NUMBER_12);
        KV_MEMBER(BUS_NUMBER_13); KV_MEMBER(BUS_NUMBER_14); KV_MEMBER(BUS_NUMBER_15); KV_MEMBER(BUS_NUMBER_16);
    }
    void list(const std::string& prefix, const kvc::CanOpenNmtState& o) {
        KV_MEMBER(STOPPED); KV_MEMBER(PRE_OPERATIONAL); KV_MEMBER(OPERATIONAL); KV_MEMBER(INITIALIZATION);
        KV_MEMBER(UNKNOWN);
    }
    void list(const std::string& prefix, const kvc::CanOpenNmtService& o) {
        KV_MEMBER(START); KV_MEMBER(STOP); KV_MEMBER(PRE_OPERATIONAL); KV_MEMBER(RESET); KV_MEMBER(RESET_COMMUNICATION);
    }
    void list(const std::string& prefix, const kvc::EtherCATState& o) {
        KV_MEMBER(NONE); KV_MEMBER(INIT); KV_MEMBER(PRE_OPERATIONAL); KV_MEMBER(BOOT); KV_MEMBER(SAFE_OPERATIONAL);
        KV_MEMBER(OPERATIONAL);
    }
    void list(const std::string& prefix, const kvc::CanBusTimeoutOptions& o) {
        KV_MEMBER(sdoTimeout); KV_MEMBER(SDO_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_SDO_TIMEOUT);
        KV_MEMBER(scanTimeout); KV_MEMBER(SCAN_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_SCAN_TIMEOUT);
        KV_MEMBER(nmtAnswerTimeout); KV_MEMBER(NMT_ANSWER_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_NMT_ANSWER_TIMEOUT);
    }
    void list(const std::string& prefix, const kvc::CanBusRetryOptions& o) {
        KV_MEMBER(sdoMaxRetries); KV_MEMBER(SDO_MAX_RETRIES_OPTION_NAME); KV_MEMBER(DEFAULT_SDO_MAX_RETRIES);
    }
    void list(const std::string& prefix, const kvc::ModbusSerialTimeoutOptions& o) {
        KV_MEMBER(nominalTimeout); KV_MEMBER(NOMINAL_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_NOMINAL_TIMEOUT);
        KV_MEMBER(minimumTimeout); KV_MEMBER(MINIMUM_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_MINIMUM_TIMEOUT);
    }
    // Retry groups with nothing to list still get their own "@" line from add, just with no member
    // lines under it.
    void list(const std::string&, const kvc::ModbusSerialRetryOptions&) {}
    void list(const std::string& prefix, const kvc::ModbusTcpTimeoutOptions& o) {
        KV_MEMBER(tcpTimeout); KV_MEMBER(TCP_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_TCP_TIMEOUT);
        KV_MEMBER(udpTimeout); KV_MEMBER(UDP_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_UDP_TIMEOUT);
    }
    void list(const std::string& prefix, const kvc::ModbusTcpRetryOptions& o) {
        KV_MEMBER(tcpMaxRetries); KV_MEMBER(TCP_MAX_RETRIES_OPTION_NAME); KV_MEMBER(DEFAULT_TCP_MAX_RETRIES);
    }
    void list(const std::string& prefix, const kvc::RESTfulTimeoutOptions& o) {
        KV_MEMBER(connectTimeout); KV_MEMBER(CONNECT_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_CONNECT_TIMEOUT);
        KV_MEMBER(requestTimeout); KV_MEMBER(REQUEST_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_REQUEST_TIMEOUT);
        KV_MEMBER(responseTimeout); KV_MEMBER(RESPONSE_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_RESPONSE_TIMEOUT);
        KV_MEMBER(uploadResponseTimeout); KV_MEMBER(UPLOAD_RESPONSE_TIMEOUT_OPTION_NAME);
        KV_MEMBER(DEFAULT_UPLOAD_RESPONSE_TIMEOUT);
        KV_MEMBER(uploadConnectTimeout); KV_MEMBER(UPLOAD_CONNECT_TIMEOUT_OPTION_NAME);
        KV_MEMBER(DEFAULT_UPLOAD_CONNECT_TIMEOUT);
    }
    void list(const std::string& prefix, const kvc::RESTfulRetryOptions& o) {
        KV_MEMBER(maxAttempts); KV_MEMBER(MAX_ATTEMPTS_OPTION_NAME); KV_MEMBER(DEFAULT_MAX_ATTEMPTS);
    }
    void list(const std::string& prefix, const kvc::EtherCATBusTimeoutOptions& o) {
        KV_MEMBER(exclusiveLockTimeout); KV_MEMBER(EXCLUSIVE_LOCK_TIMEOUT_OPTION_NAME);
        KV_MEMBER(DEFAULT_EXCLUSIVE_LOCK_TIMEOUT);
        KV_MEMBER(sharedLockTimeout); KV_MEMBER(SHARED_LOCK_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_SHARED_LOCK_TIMEOUT);
        KV_MEMBER(readTimeout); KV_MEMBER(READ_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_READ_TIMEOUT);
        KV_MEMBER(writeTimeout); KV_MEMBER(WRITE_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_WRITE_TIMEOUT);
    }
    void list(const std::string& prefix, const kvc::EtherCATBusRetryOptions& o) {
        KV_MEMBER(readWriteAttempts); KV_MEMBER(READ_WRITE_ATTEMPTS_OPTION_NAME); KV_MEMBER(DEFAULT_READ_WRITE_ATTEMPTS);
        KV_MEMBER(changeNetworkStateAttempts); KV_MEMBER(CHANGE_NETWORK_STATE_ATTEMPTS_OPTION_NAME);
        KV_MEMBER(DEFAULT_CHANGE_NETWORK_STATE_ATTEMPTS);
    }
    void list(const std::string& prefix, const kvc::UsbMscBusTimeoutOptions& o) {
        KV_MEMBER(postDisconnectDelay); KV_MEMBER(POST_DISCONNECT_DELAY_OPTION_NAME);
        KV_MEMBER(DEFAULT_POST_DISCONNECT_DELAY);
        KV_MEMBER(rebootWaitTimeout); KV_MEMBER(REBOOT_WAIT_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_REBOOT_WAIT_TIMEOUT);
        KV_MEMBER(bootloaderWaitTimeout); KV_MEMBER(BOOTLOADER_WAIT_TIMEOUT_OPTION_NAME);
        KV_MEMBER(DEFAULT_BOOTLOADER_WAIT_TIMEOUT);
        KV_MEMBER(delayAfterCopy); KV_MEMBER(DELAY_AFTER_COPY_OPTION_NAME); KV_MEMBER(DEFAULT_DELAY_AFTER_COPY);
        KV_MEMBER(writeCommandTimeout); KV_MEMBER(WRITE_COMMAND_TIMEOUT_OPTION_NAME);
        KV_MEMBER(DEFAULT_WRITE_COMMAND_TIMEOUT);
    }
    void list(const std::string&, const kvc::UsbMscBusRetryOptions&) {}
    void list(const std::string& prefix, const kvc::ProfinetDcpTimeoutOptions& o) {
        KV_MEMBER(scanTimeout); KV_MEMBER(SCAN_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_SCAN_TIMEOUT_MSEC);
        KV_MEMBER(responseTimeout); KV_MEMBER(RESPONSE_TIMEOUT_OPTION_NAME); KV_MEMBER(DEFAULT_RESPONSE_TIMEOUT_MSEC);
    }
    void list(const std::string&, const kvc::ProfinetDcpRetryOptions&) {}
    void list(const std::string& prefix, const kvc::Ixxat& o) {
        KV_MEMBER(ADAPTER_BUS_NUMBER_OPTIONS_NAME); KV_MEMBER(adapterBusNumber);
    }
    void list(const std::string& prefix, const kvc::Peak& o) {
        KV_MEMBER(ADAPTER_BUS_NUMBER_OPTIONS_NAME); KV_MEMBER(adapterBusNumber);
    }
    void list(const std::string& prefix, const kvc::CanBus& o) {
        KV_MEMBER(BAUD_RATE_OPTIONS_NAME); KV_MEMBER(baudRate); KV_MEMBER(ixxat); KV_MEMBER(peak);
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::ModbusSerialBus& o) {
        KV_MEMBER(BAUD_RATE_OPTIONS_NAME); KV_MEMBER(baudRate); KV_MEMBER(PARITY_OPTIONS_NAME); KV_MEMBER(parity);
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::ModbusTcpBus& o) {
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::RESTfulBus& o) {
        KV_MEMBER(backoffBaseDelay); KV_MEMBER(BACKOFF_BASE_DELAY_OPTION_NAME); KV_MEMBER(DEFAULT_BACKOFF_BASE_DELAY);
        KV_MEMBER(backoffMaxDelay); KV_MEMBER(BACKOFF_MAX_DELAY_OPTION_NAME); KV_MEMBER(DEFAULT_BACKOFF_MAX_DELAY);
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::EtherCATBus& o) {
        KV_MEMBER(networkFirmwareState); KV_MEMBER(NETWORK_FIRMWARE_STATE_OPTION_NAME);
        KV_MEMBER(DEFAULT_NETWORK_FIRMWARE_STATE);
        KV_MEMBER(pdoIoEnabled); KV_MEMBER(PDO_IO_ENABLED_OPTION_NAME); KV_MEMBER(DEFAULT_PDO_IO_ENABLED);
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::UsbMscBus& o) {
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    void list(const std::string& prefix, const kvc::ProfinetDcpBus& o) {
        KV_MEMBER(timeoutOptions); KV_MEMBER(retryOptions);
    }
    // The top-level defaults object; each bus group below recurses into its timeout and retry
    // groups.
    void list(const std::string& prefix, const kvc::BusHwOptionsDefault& o) {
        KV_MEMBER(canBus); KV_MEMBER(modbusSerialBus); KV_MEMBER(modbusTcpBus); KV_MEMBER(restfulBus);
        KV_MEMBER(ethercatBus); KV_MEMBER(usbMscBus); KV_MEMBER(profinetDcpBus);
    }
#undef KV_MEMBER

public:
    // The namespace-level constants and objects, with the objects' members.
    void listAll() {
        // Protocol and hardware name constants, keyed by their C++ names.
        const std::pair<const char*, const char*> texts[] = {
            {"BUS_HARDWARE_ID_PROTOCOL_CANOPEN", kvc::BUS_HARDWARE_ID_PROTOCOL_CANOPEN},
            {"BUS_HARDWARE_ID_PROTOCOL_MODBUS_RTU", kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_RTU},
            {"BUS_HARDWARE_ID_PROTOCOL_MODBUS_VCP", kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_VCP},
            {"BUS_HARDWARE_ID_PROTOCOL_MODBUS_TCP", kvc::BUS_HARDWARE_ID_PROTOCOL_MODBUS_TCP},
            {"BUS_HARDWARE_ID_PROTOCOL_MSC", kvc::BUS_HARDWARE_ID_PROTOCOL_MSC},
            {"BUS_HARDWARE_ID_PROTOCOL_RESTFULL_API", kvc::BUS_HARDWARE_ID_PROTOCOL_RESTFULL_API},
            {"BUS_HARDWARE_ID_PROTOCOL_ETHERCAT", kvc::BUS_HARDWARE_ID_PROTOCOL_ETHERCAT},
            {"BUS_HARDWARE_ID_IXXAT", kvc::BUS_HARDWARE_ID_IXXAT},
            {"BUS_HARDWARE_ID_PEAK", kvc::BUS_HARDWARE_ID_PEAK},
            {"BUS_HARDWARE_ID_QW_USB_CAN", kvc::BUS_HARDWARE_ID_QW_USB_CAN},
            {"BUS_HARDWARE_ID_SERIAL_PORT", kvc::BUS_HARDWARE_ID_SERIAL_PORT},
            {"BUS_HARDWARE_ID_VELQUOR_VCP", kvc::BUS_HARDWARE_ID_VELQUOR_VCP},
            {"BUS_HARDWARE_ID_USB_BUS", kvc::BUS_HARDWARE_ID_USB_BUS},
            {"BUS_HARDWARE_ID_NETWORK", kvc::BUS_HARDWARE_ID_NETWORK},
        };
        for (const auto& text : texts) {
            lines.push_back(std::string(text.first) + "=" + text.second);
        }
        // Listed in order, so index i prints as PCAN_USBBUS(i+1); the count of 16 must match the
        // array.
        const int handles[] = {kvc::PCAN_USBBUS1,  kvc::PCAN_USBBUS2,  kvc::PCAN_USBBUS3,  kvc::PCAN_USBBUS4,
                               kvc::PCAN_USBBUS5,  kvc::PCAN_USBBUS6,  kvc::PCAN_USBBUS7,  kvc::PCAN_USBBUS8,
                               kvc::PCAN_USBBUS9,  kvc::PCAN_USBBUS10, kvc::PCAN_USBBUS11, kvc::PCAN_USBBUS12,
                               kvc::PCAN_USBBUS13, kvc::PCAN_USBBUS14, kvc::PCAN_USBBUS15, kvc::PCAN_USBBUS16};
        for (int i = 0; i < 16; ++i) {
            lines.push_back("PCAN_USBBUS" + std::to_string(i + 1) + "=" + std::to_string(handles[i]));
        }
        lines.push_back("VELQUOR_VENDOR_ID=" + std::to_string(kvc::VELQUOR_VENDOR_ID));
        // Each object is listed under its own name, so every path starts from that name.
        list("busHwOptionsDefaults.", kvc::busHwOptionsDefaults);
        list("canOpenNmtState.", kvc::canOpenNmtState);
        list("canOpenNmtService.", kvc::canOpenNmtService);
        list("EtherCATStates.", kvc::EtherCATStates);
    }
};

// The name and default of an option record at `address`, as "<name>:<default>".
template <typename T>
std::string optionRecordText(jlong address) {
    // T must be the record's actual value type; optionRecord picks it from the kind that Java
    // names.
    const auto& option = *object<kvc::BusHwOption<T>>(address);
    // Text values print as they are, and numbers print through std::to_string.
    if constexpr (std::is_same_v<T, std::string>) {
        return option.name + ":" + option.value;
    } else {
        return option.name + ":" + std::to_string(option.value);
    }
}

// One journal entry as "operation(argument, argument, ...)".
std::string callText(const kvsim::Call& call) {
    // Arguments are already text in the journal and are joined with ", ".
    std::string text = call.operation + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i > 0 ? ", " : "") + call.arguments[i];
    }
    return text + ")";
}

// JNI weak global references made and deleted through the JNI functions,
// counted from when countWeakGlobalRefs put the counting functions in place.
std::atomic<long long> weakRefsMade{0};
std::atomic<long long> weakRefsDeleted{0};
// The JVM's original functions, saved before the table is patched, so that the counting wrappers
// can forward to them.
jweak(JNICALL* makeWeakRef)(JNIEnv*, jobject) = nullptr;
void(JNICALL* deleteWeakRef)(JNIEnv*, jweak) = nullptr;

// A failed creation returns null and is not counted.
jweak JNICALL countedNewWeakGlobalRef(JNIEnv* env, jobject object) {
    const jweak made = makeWeakRef(env, object);
    if (made != nullptr) {
        ++weakRefsMade;
    }
    return made;
}

void JNICALL countedDeleteWeakGlobalRef(JNIEnv* env, jweak reference) {
    // Deleting null is forwarded but not counted, so made minus deleted tracks real references.
    if (reference != nullptr) {
        ++weakRefsDeleted;
    }
    deleteWeakRef(env, reference);
}

// Puts the counting functions into the JVM's JNI function table, which every
// thread's environment uses, through the JVM's tool interface.
bool countWeakGlobalRefs(JNIEnv* env) {
    JavaVM* vm = nullptr;
    jvmtiEnv* jvmti = nullptr;
    // Needs a JVMTI 1.2 environment; without one, nothing is patched and the function answers
    // false.
    if (env->GetJavaVM(&vm) != JNI_OK || vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
        return false;
    }
    jniNativeInterface* table = nullptr;
    // GetJNIFunctionTable allocates a copy of the table that the caller must free.
    if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) {
        return false;
    }
    // The originals are saved before the patched copy is installed, so a wrapper never calls
    // itself.
    makeWeakRef = table->NewWeakGlobalRef;
    deleteWeakRef = table->DeleteWeakGlobalRef;
    table->NewWeakGlobalRef = countedNewWeakGlobalRef;
    table->DeleteWeakGlobalRef = countedDeleteWeakGlobalRef;
    // The allocated copy is freed whether or not SetJNIFunctionTable succeeded.
    const bool counting = jvmti->SetJNIFunctionTable(table) == JVMTI_ERROR_NONE;
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
    return counting;
}

// Lower-case, two digits a byte: {0x0A, 0xFF} gives "0aff".
std::string hexText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_transferOnNativeThread(JNIEnv* env, jclass, jlong callback,
                                                                                     jint info, jint data) {
    // Stays "not called" when the callback throws; nativeThreadThrew then records the exception.
    kvc::ResultVoid result(kvc::KvcErrorCode::GeneralError, "not called");
    onNativeThread(env, [&] {
        result = object<kvc::KvcDataTransferCallback>(callback)->callback(static_cast<kvc::DataTransferInfo>(info), data);
    });
    return address(new kvc::ResultVoid(result));
}

// As transferOnNativeThread, with the native thread's n-th allocation from
// the call on armed to fail (the preloaded allocation hook).
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_transferOnNativeThreadFailing(JNIEnv* env, jclass,
                                                                                           jlong callback, jlong n) {
    // Both hooks are needed. If a lookup fails, 0 is returned, meaning no result object, with an
    // IllegalStateException pending.
    auto arm = allocationHook<void (*)(size_t)>(env, "kvtest_fail_allocation");
    // The second lookup is tried only when the first succeeded, so at most one exception is
    // raised.
    auto failed = arm != nullptr ? allocationHook<int (*)()>(env, "kvtest_allocation_failed") : nullptr;
    if (failed == nullptr) {
        return 0;
    }
    // Armed for the callback alone: its answer is built in place, and only
    // copied once the hook is disarmed.
    auto armedCall = [&]() -> kvc::ResultVoid {
        // Its destructor runs after the returned ResultVoid is built, and also when the callback
        // throws, so each path records the outcome and disarms.
        struct Disarm {
            void (*arm)(size_t);
            int (*failed)();
            ~Disarm() {
                nativeThreadAllocationFailed = failed() != 0;
                // Zero disarms the hook.
                arm(0);
            }
        } disarm{arm, failed};
        // The n-th allocation is counted from this point.
        arm(static_cast<size_t>(n));
        return object<kvc::KvcDataTransferCallback>(callback)->callback(kvc::DataTransferInfo{1}, 50);
    };
    kvc::ResultVoid result(kvc::KvcErrorCode::GeneralError, "not called");
    onNativeThread(env, [&] {
        // The copy into result happens after armedCall has returned, so after the disarm, and it
        // cannot hit the armed failure.
        const kvc::ResultVoid answered = armedCall();
        result = answered;
    });
    // Copied to the heap because Java receives ownership through the returned address.
    return address(new kvc::ResultVoid(result));
}

// Reports the most recent armed callback only; other exports leave the flag alone.
JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_lastNativeThreadAllocationFailed(JNIEnv*, jclass) {
    return nativeThreadAllocationFailed ? JNI_TRUE : JNI_FALSE;
}

// Refers to the most recent onNativeThread run, whichever export started it.
JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_lastNativeThreadStayedAttached(JNIEnv*, jclass) {
    return nativeThreadStayedAttached ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_lastNativeThreadThrew(JNIEnv*, jclass) {
    return nativeThreadThrew ? JNI_TRUE : JNI_FALSE;
}

// Logs `times` records through the callback and answers the nanoseconds it
// took, on a new native thread or on the calling Java thread.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_logOnNativeThread(JNIEnv* env, jclass, jlong callback,
                                                                                jstring text, jint times) {
    // Copied before the thread starts, because env cannot be used on the native thread.
    const std::string payload = textOf(env, text);
    long long nanoseconds = 0;
    onNativeThread(env, [&] {
        // The clock runs inside the thread, so the times exclude creating and joining it.
        const auto start = std::chrono::steady_clock::now();
        for (jint i = 0; i < times; ++i) {
            // The second text gets a newline; the other arguments stay fixed for every record.
            object<kvc::KvcLoggingCallback>(callback)->callback(payload, payload + "\n", "kelvora_test", 2, 1, 7);
        }
        nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count();
    });
    return nanoseconds;
}

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_logOnCallingThread(JNIEnv* env, jclass, jlong callback,
                                                                                 jstring text, jint times) {
    // The same loop as logOnNativeThread, on the Java thread that called, for comparison with it.
    const std::string payload = textOf(env, text);
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < times; ++i) {
        object<kvc::KvcLoggingCallback>(callback)->callback(payload, payload + "\n", "kelvora_test", 2, 1, 7);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Logs one record through each of two callbacks in one native call, as a
// plug-in that checks nothing would.
JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_logThroughBoth(JNIEnv* env, jclass, jlong first,
                                                                            jlong second, jstring text) {
    const std::string payload = textOf(env, text);
    object<kvc::KvcLoggingCallback>(first)->callback(payload, payload, "kelvora_test", 2, 1, 7);
    object<kvc::KvcLoggingCallback>(second)->callback(payload, payload, "kelvora_test", 2, 1, 7);
}

// Calls the transfer callback `times` times on the calling thread, as a
// plug-in that goes on after a callback's exception; answers how many calls
// ended by an exception.
JNIEXPORT jint JNICALL Java_com_velquor_kelvora_TestBridge_transferOnCallingThread(JNIEnv*, jclass, jlong callback,
                                                                                     jint times) {
    // An exception is counted and the loop goes on with the next call.
    jint failures = 0;
    for (jint i = 0; i < times; ++i) {
        try {
            object<kvc::KvcDataTransferCallback>(callback)->callback(kvc::DataTransferInfo{1}, i);
        } catch (...) {
            ++failures;
        }
    }
    return failures;
}

// Reports the devices to the scan callback `times` times in one native call
// on the calling thread, as a plug-in's scan does.
JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_scanReportsOnCallingThread(JNIEnv*, jclass, jlong callback,
                                                                                        jlong devices, jint times) {
    // The vector lives at an address that Java holds; the same list is reported each time, with
    // the round number as the third argument.
    const auto& found = *object<const std::vector<kvc::DeviceId>>(devices);
    for (jint i = 0; i < times; ++i) {
        object<kvc::KvcScanBusCallback>(callback)->callback(kvc::BusScanInfo{1}, found, i);
    }
}

// Loads the library at `path` for good: loading it again runs none of its
// initialisers.
JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_keepLoaded(JNIEnv* env, jclass, jstring path) {
    // The handle is never passed to dlclose, so the library's reference count cannot fall to zero.
    return ::dlopen(textOf(env, path).c_str(), RTLD_NOW) != nullptr ? JNI_TRUE : JNI_FALSE;
}

// Does nothing but leave the exception pending when the hook is absent.
JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_failAllocation(JNIEnv* env, jclass, jlong n) {
    if (auto arm = allocationHook<void (*)(size_t)>(env, "kvtest_fail_allocation")) {
        arm(static_cast<size_t>(n));
    }
}

JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_allocationFailed(JNIEnv* env, jclass) {
    // Answers false when the hook is absent, in addition to the pending exception.
    auto failed = allocationHook<int (*)()>(env, "kvtest_allocation_failed");
    return failed != nullptr && failed() != 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_allocationsLive(JNIEnv* env, jclass) {
    // Answers 0 when the hook is absent.
    auto live = allocationHook<long long (*)()>(env, "kvtest_allocations_live");
    return live != nullptr ? static_cast<jlong>(live()) : 0;
}

// A ResultString holding exactly these bytes as its payload.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_newResultString(JNIEnv* env, jclass, jbyteArray bytes) {
    // Copying by length keeps embedded NULs and byte sequences that are not valid UTF-8.
    std::string text(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<jbyte*>(text.data()));
    // false makes the bytes the payload, not an error text.
    return address(new kvc::ResultString(text, false));
}

// The bytes of a ResultString's payload as the library holds them.
JNIEXPORT jbyteArray JNICALL Java_com_velquor_kelvora_TestBridge_payloadBytes(JNIEnv* env, jclass, jlong result) {
    // The std::string keeps its length, so embedded NULs reach the Java array.
    const std::string text = object<kvc::ResultString>(result)->getResult();
    // A null array, with the JVM's error pending, is returned as it is.
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(text.size()));
    if (bytes != nullptr) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<const jbyte*>(text.data()));
    }
    return bytes;
}

// The benchmarks' baseline: a JNI call that allocates one object and does
// nothing else.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_emptyCall(JNIEnv*, jclass) {
    // A real result object, so the Java side frees it exactly as it frees any other result.
    return address(new kvc::ResultInt(0));
}

// The same readNumber made on the accessor from C++, `times` times: the part
// of a Java call that is the library's and the plug-in's, not the binding's.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_readNumberNatively(JNIEnv*, jclass, jlong accessor,
                                                                                 jlong handle, jlong index, jint times) {
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < times; ++i) {
        // The result is discarded; only the total time is returned.
        const kvc::ResultInt result =
            object<kvc::KelvoraAccessor>(accessor)->readNumber(*object<kvc::DeviceHandle>(handle), *object<kvc::OdIndex>(index));
        (void)result;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Adds the device and removes it again, `times` times, on the accessor from
// C++: each time moves its slot's handle a generation on. Answers how many
// adds or removes failed.
JNIEXPORT jint JNICALL Java_com_velquor_kelvora_TestBridge_addAndRemoveDevice(JNIEnv*, jclass, jlong accessor,
                                                                                jlong device, jint times) {
    auto* const target = object<kvc::KelvoraAccessor>(accessor);
    jint failed = 0;
    for (jint i = 0; i < times; ++i) {
        // The remove is tried only when the add succeeded, so each round counts at most one
        // failure.
        const kvc::ResultDeviceHandle added = target->addDevice(*object<kvc::DeviceId>(device));
        if (added.hasError() || target->removeDevice(added.getResult()).hasError()) {
            ++failed;
        }
    }
    return failed;
}

// The bytes the process holds from malloc (and so from operator new) right
// now, in every arena: what the library's objects cost, the JVM's own
// allocations beside them. Under AddressSanitizer malloc is the sanitizer's,
// which glibc's figures never see: its own count stands in.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_nativeHeapBytes(JNIEnv*, jclass) {
#ifdef KV_TEST_ASAN_MALLOC
    return static_cast<jlong>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks is the bytes in use in the arenas and hblkhd the bytes in mmap'd blocks; together
    // they give all live malloc bytes.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<jlong>(info.uordblks + info.hblkhd);
#endif
}

// ---- the option vocabulary as C++ sees it ----

JNIEXPORT jobjectArray JNICALL Java_com_velquor_kelvora_TestBridge_optionVocabulary(JNIEnv* env, jclass) {
    Vocabulary vocabulary;
    // A fresh Vocabulary each call, so the lines are never listed twice.
    vocabulary.listAll();
    return stringArray(env, vocabulary.lines);
}

JNIEXPORT jstring JNICALL Java_com_velquor_kelvora_TestBridge_optionRecord(JNIEnv* env, jclass, jlong address,
                                                                           jstring kind) {
    // "String" and "UnsignedLong" pick their types; any other kind is read as uint32_t.
    const std::string type = textOf(env, kind);
    const std::string text = type == "String"         ? optionRecordText<std::string>(address)
                             : type == "UnsignedLong" ? optionRecordText<unsigned long>(address)
                                                      : optionRecordText<uint32_t>(address);
    return env->NewStringUTF(text.c_str());
}

// ---- scripting the simulated plug-in ----

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simReset(JNIEnv* env, jclass, jstring plugin) {
    withSim(env, plugin, [](kvsim::Control& sim) { sim.reset(); });
}

JNIEXPORT jobjectArray JNICALL Java_com_velquor_kelvora_TestBridge_simJournal(JNIEnv* env, jclass, jstring plugin) {
    std::vector<std::string> lines;
    withSim(env, plugin, [&](kvsim::Control& sim) {
        // Formatted in journal order, one call a line.
        for (const kvsim::Call& call : sim.journal()) {
            lines.push_back(callText(call));
        }
    });
    return stringArray(env, lines);
}

JNIEXPORT jobjectArray JNICALL Java_com_velquor_kelvora_TestBridge_simUploads(JNIEnv* env, jclass, jstring plugin) {
    std::vector<std::string> lines;
    withSim(env, plugin, [&](kvsim::Control& sim) {
        for (const kvsim::Upload& upload : sim.uploads()) {
            // The operation, then each image as hex, separated by spaces.
            std::string line = upload.operation;
            for (const auto& image : upload.images) {
                line += " " + hexText(image);
            }
            lines.push_back(line);
        }
    });
    return stringArray(env, lines);
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetDevicesOnBus(JNIEnv* env, jclass, jstring plugin,
                                                                                jlong bus, jlong devices) {
    withSim(env, plugin, [&](kvsim::Control& sim) {
        // Both objects are read at addresses Java holds.
        sim.setDevicesOnBus(*object<kvc::BusHardwareId>(bus), *object<std::vector<kvc::DeviceId>>(devices));
    });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetAnswer(JNIEnv* env, jclass, jstring plugin,
                                                                          jstring operation, jint code, jstring text,
                                                                          jlong number, jstring string,
                                                                          jbyteArray bytes) {
    kvsim::Answer answer;
    // The code is cast without checking, so codes outside the enum reach the plug-in unchanged;
    // null strings and arrays become empty values.
    answer.code = static_cast<kvc::KvcErrorCode>(code);
    answer.text = textOf(env, text);
    answer.number = number;
    answer.string = textOf(env, string);
    answer.bytes = bytesOf(env, bytes);
    // All Java values are read before withSim, whether or not a copy is loaded.
    const std::string name = textOf(env, operation);
    withSim(env, plugin, [&](kvsim::Control& sim) { sim.setAnswer(name, answer); });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetNumber(JNIEnv* env, jclass, jstring plugin,
                                                                          jint deviceNumber, jlong index, jlong value) {
    withSim(env, plugin, [&](kvsim::Control& sim) {
        // A negative deviceNumber wraps to a large unsigned value.
        sim.setNumber(static_cast<unsigned>(deviceNumber), *object<kvc::OdIndex>(index), value);
    });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetString(JNIEnv* env, jclass, jstring plugin,
                                                                          jint deviceNumber, jlong index,
                                                                          jstring value) {
    const std::string text = textOf(env, value);
    withSim(env, plugin, [&](kvsim::Control& sim) {
        sim.setString(static_cast<unsigned>(deviceNumber), *object<kvc::OdIndex>(index), text);
    });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetTransferSteps(JNIEnv* env, jclass, jstring plugin,
                                                                                 jint steps) {
    withSim(env, plugin, [&](kvsim::Control& sim) { sim.setTransferSteps(static_cast<unsigned>(steps)); });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetSampleCount(JNIEnv* env, jclass, jstring plugin,
                                                                               jint count) {
    withSim(env, plugin, [&](kvsim::Control& sim) { sim.setSampleCount(static_cast<unsigned>(count)); });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simSetBare(JNIEnv* env, jclass, jstring plugin,
                                                                        jboolean bare) {
    withSim(env, plugin, [&](kvsim::Control& sim) { sim.setBare(bare == JNI_TRUE); });
}

// Logs `records` error records on each of `threads` threads of the plug-in's
// own, through whatever logging callback it holds at each record, as a
// plug-in does; simJoinThreads waits for them.
JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simLogOnThreads(JNIEnv* env, jclass, jstring plugin,
                                                                             jint threads, jint records) {
    withSim(env, plugin, [&](kvsim::Control& sim) {
        for (jint i = 0; i < threads; ++i) {
            // records is captured by value because the thread can outlive this call; sim is
            // captured by reference.
            sim.startThread([&sim, records] {
                for (jint record = 0; record < records; ++record) {
                    sim.log(kvc::LogLevel::Error, "record " + std::to_string(record));
                }
            });
        }
    });
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_simJoinThreads(JNIEnv* env, jclass, jstring plugin) {
    // Waits for every thread that simLogOnThreads started on this copy.
    withSim(env, plugin, [](kvsim::Control& sim) { sim.joinThreads(); });
}

JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_simSamplerLockHeld(JNIEnv* env, jclass,
                                                                                 jstring plugin) {
    bool held = false;
    withSim(env, plugin, [&](kvsim::Control& sim) {
        // Null when the copy has no sampler lock; that answers false.
        std::recursive_timed_mutex* lock = sim.samplerLock();
        held = lock != nullptr && kvsim::isHeld(*lock);
    });
    return held ? JNI_TRUE : JNI_FALSE;
}

// Logs through the logging callback the plug-in was handed, as a plug-in
// does; answers the module it was handed with it.
JNIEXPORT jstring JNICALL Java_com_velquor_kelvora_TestBridge_simLog(JNIEnv* env, jclass, jstring plugin,
                                                                      jstring message) {
    const std::string text = textOf(env, message);
    std::string module;
    withSim(env, plugin, [&](kvsim::Control& sim) {
        sim.log(kvc::LogLevel::Error, text);
        // The module is named only while a callback is held; otherwise the answer is an empty
        // string.
        module = sim.loggingCallback() != nullptr ? kvc::LogModuleConverter::toString(sim.loggingModule()) : "";
    });
    return env->NewStringUTF(module.c_str());
}

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_weakGlobalRefsLive(JNIEnv* env, jclass) {
    // The static initialiser patches the table once per process, on the first call; counting
    // starts there, and later calls reuse the answer.
    static const bool counting = countWeakGlobalRefs(env);
    if (!counting) {
        // Java sees the exception; the 0 returned with it is ignored.
        env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "the JNI functions cannot be replaced");
        return 0;
    }
    // References made minus those deleted since counting began: the weak global references still
    // live.
    return static_cast<jlong>(weakRefsMade - weakRefsDeleted);
}

} // extern "C"
