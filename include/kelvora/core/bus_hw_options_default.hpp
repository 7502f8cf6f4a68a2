#pragma once

#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"

// The vocabulary of bus hardware options: option names with their defaults
// per bus kind, the texts of allowed values, the state texts handed to the
// plug-ins, and the bus hardware identifier texts. Plug-ins read these keys,
// so a name that differs by one character is silently ignored.
namespace kvc {

// One option: its key in the options map and its default value.
template <typename T>
struct BusHwOption {
    std::string name;
    T value;
};

// PCAN-Basic channel handles of the USB channels 1 to 16.
constexpr int PCAN_USBBUS1 = 0x51;
constexpr int PCAN_USBBUS2 = 0x52;
constexpr int PCAN_USBBUS3 = 0x53;
constexpr int PCAN_USBBUS4 = 0x54;
constexpr int PCAN_USBBUS5 = 0x55;
constexpr int PCAN_USBBUS6 = 0x56;
constexpr int PCAN_USBBUS7 = 0x57;
constexpr int PCAN_USBBUS8 = 0x58;
constexpr int PCAN_USBBUS9 = 0x509;
constexpr int PCAN_USBBUS10 = 0x50A;
constexpr int PCAN_USBBUS11 = 0x50B;
constexpr int PCAN_USBBUS12 = 0x50C;
constexpr int PCAN_USBBUS13 = 0x50D;
constexpr int PCAN_USBBUS14 = 0x50E;
constexpr int PCAN_USBBUS15 = 0x50F;
constexpr int PCAN_USBBUS16 = 0x510;

// Bus hardware kinds and protocols, for BusHardwareId.
constexpr char BUS_HARDWARE_ID_PROTOCOL_CANOPEN[] = "CANopen";
constexpr char BUS_HARDWARE_ID_PROTOCOL_MODBUS_RTU[] = "MODBUS RTU";
constexpr char BUS_HARDWARE_ID_PROTOCOL_MODBUS_VCP[] = "MODBUS VCP";
constexpr char BUS_HARDWARE_ID_PROTOCOL_MODBUS_TCP[] = "MODBUS TCP";
constexpr char BUS_HARDWARE_ID_PROTOCOL_MSC[] = "MSC";
constexpr char BUS_HARDWARE_ID_PROTOCOL_RESTFULL_API[] = "RESTful API";
constexpr char BUS_HARDWARE_ID_PROTOCOL_ETHERCAT[] = "EtherCAT";
constexpr char BUS_HARDWARE_ID_IXXAT[] = "IXXAT";
constexpr char BUS_HARDWARE_ID_PEAK[] = "PEAK";
constexpr char BUS_HARDWARE_ID_QW_USB_CAN[] = "QW-USB-CAN-1";
constexpr char BUS_HARDWARE_ID_SERIAL_PORT[] = "Serial Port";
constexpr char BUS_HARDWARE_ID_VELQUOR_VCP[] = "Velquor VCP";
constexpr char BUS_HARDWARE_ID_USB_BUS[] = "USB BUS";
constexpr char BUS_HARDWARE_ID_NETWORK[] = "Network Adapter";

// The maker's registered vendor identifier.
constexpr unsigned VELQUOR_VENDOR_ID = 0x00000D7Au;

/// The value texts of the CAN baud-rate option.
struct KV_API CanBaudRate {
    const std::string BAUD_RATE_1000K = "1000k";
    const std::string BAUD_RATE_800K = "800k";
    const std::string BAUD_RATE_500K = "500k";
    const std::string BAUD_RATE_250K = "250k";
    const std::string BAUD_RATE_125K = "125k";
    const std::string BAUD_RATE_100K = "100k";
    const std::string BAUD_RATE_50K = "50k";
    const std::string BAUD_RATE_20K = "20k";
    const std::string BAUD_RATE_10K = "10k";
    const std::string BAUD_RATE_5K = "5k";
};

/// The value texts of the serial baud-rate option.
struct KV_API SerialBaudRate {
    const std::string BAUD_RATE_7200 = "7200";
    const std::string BAUD_RATE_9600 = "9600";
    const std::string BAUD_RATE_14400 = "14400";
    const std::string BAUD_RATE_19200 = "19200";
    const std::string BAUD_RATE_38400 = "38400";
    const std::string BAUD_RATE_56000 = "56000";
    const std::string BAUD_RATE_57600 = "57600";
    const std::string BAUD_RATE_115200 = "115200";
    const std::string BAUD_RATE_128000 = "128000";
    const std::string BAUD_RATE_256000 = "256000";
};

/// The value texts of the serial parity option.
struct KV_API SerialParity {
    const std::string NONE = "none";
    const std::string ODD = "odd";
    const std::string EVEN = "even";
    const std::string MARK = "mark";
    const std::string SPACE = "space";
};

/// The value texts of the IXXAT adapter bus-number option.
struct KV_API IxxatAdapterBusNumber {
    const std::string BUS_NUMBER_0_DEFAULT = "0";
    const std::string BUS_NUMBER_1 = "1";
    const std::string BUS_NUMBER_2 = "2";
    const std::string BUS_NUMBER_3 = "3";
};

/// The value texts of the PEAK adapter bus-number option.
struct KV_API PeakAdapterBusNumber {
    const std::string BUS_NUMBER_1_DEFAULT = std::to_string(PCAN_USBBUS1);
    const std::string BUS_NUMBER_2 = std::to_string(PCAN_USBBUS2);
    const std::string BUS_NUMBER_3 = std::to_string(PCAN_USBBUS3);
    const std::string BUS_NUMBER_4 = std::to_string(PCAN_USBBUS4);
    const std::string BUS_NUMBER_5 = std::to_string(PCAN_USBBUS5);
    const std::string BUS_NUMBER_6 = std::to_string(PCAN_USBBUS6);
    const std::string BUS_NUMBER_7 = std::to_string(PCAN_USBBUS7);
    const std::string BUS_NUMBER_8 = std::to_string(PCAN_USBBUS8);
    const std::string BUS_NUMBER_9 = std::to_string(PCAN_USBBUS9);
    const std::string BUS_NUMBER_10 = std::to_string(PCAN_USBBUS10);
    const std::string BUS_NUMBER_11 = std::to_string(PCAN_USBBUS11);
    const std::string BUS_NUMBER_12 = std::to_string(PCAN_USBBUS12);
    const std::string BUS_NUMBER_13 = std::to_string(PCAN_USBBUS13);
    const std::string BUS_NUMBER_14 = std::to_string(PCAN_USBBUS14);
    const std::string BUS_NUMBER_15 = std::to_string(PCAN_USBBUS15);
    const std::string BUS_NUMBER_16 = std::to_string(PCAN_USBBUS16);
};

/// The CANopen NMT state texts (words joined with an underscore).
struct KV_API CanOpenNmtState {
    const std::string STOPPED = "STOPPED";
    const std::string PRE_OPERATIONAL = "PRE_OPERATIONAL";
    const std::string OPERATIONAL = "OPERATIONAL";
    const std::string INITIALIZATION = "INITIALIZATION";
    const std::string UNKNOWN = "UNKNOWN";
};

/// The CANopen NMT service texts, state texts the CANopen plug-ins take
/// (KelvoraAccessor::setBusState passes them on unchanged).
struct KV_API CanOpenNmtService {
    const std::string START = "START";
    const std::string STOP = "STOP";
    const std::string PRE_OPERATIONAL = "PRE_OPERATIONAL";
    const std::string RESET = "RESET";
    const std::string RESET_COMMUNICATION = "RESET_COMMUNICATION";
};

/// The EtherCAT state texts (words joined with a hyphen).
struct KV_API EtherCATState {
    const std::string NONE = "NONE";
    const std::string INIT = "INIT";
    const std::string PRE_OPERATIONAL = "PRE-OPERATIONAL";
    const std::string BOOT = "BOOT";
    const std::string SAFE_OPERATIONAL = "SAFE-OPERATIONAL";
    const std::string OPERATIONAL = "OPERATIONAL";
};

/// The time-out options of CAN buses: names and defaults.
struct KV_API CanBusTimeoutOptions {
    const BusHwOption<uint32_t> sdoTimeout{"CANopen SDO Timeout", 300};
    const std::string SDO_TIMEOUT_OPTION_NAME = sdoTimeout.name;
    const uint32_t DEFAULT_SDO_TIMEOUT = sdoTimeout.value;
    const BusHwOption<uint32_t> scanTimeout{"CANopen Scan Timeout", 100};
    const std::string SCAN_TIMEOUT_OPTION_NAME = scanTimeout.name;
    const uint32_t DEFAULT_SCAN_TIMEOUT = scanTimeout.value;
    const BusHwOption<uint32_t> nmtAnswerTimeout{"CANopen NMT Answer Timeout", 0};
    const std::string NMT_ANSWER_TIMEOUT_OPTION_NAME = nmtAnswerTimeout.name;
    const uint32_t DEFAULT_NMT_ANSWER_TIMEOUT = nmtAnswerTimeout.value;
};

/// The retry options of CAN buses: names and defaults.
struct KV_API CanBusRetryOptions {
    const BusHwOption<uint32_t> sdoMaxRetries{"CANopen SDO Max Retries", 1};
    const std::string SDO_MAX_RETRIES_OPTION_NAME = sdoMaxRetries.name;
    const uint32_t DEFAULT_SDO_MAX_RETRIES = sdoMaxRetries.value;
};

/// The time-out options of Modbus RTU buses: names and defaults.
struct KV_API ModbusSerialTimeoutOptions {
    const BusHwOption<uint32_t> nominalTimeout{"Modbus Serial Nominal Timeout", 1000};
    const std::string NOMINAL_TIMEOUT_OPTION_NAME = nominalTimeout.name;
    const uint32_t DEFAULT_NOMINAL_TIMEOUT = nominalTimeout.value;
    const BusHwOption<uint32_t> minimumTimeout{"Modbus Serial Minimum Timeout", 100};
    const std::string MINIMUM_TIMEOUT_OPTION_NAME = minimumTimeout.name;
    const uint32_t DEFAULT_MINIMUM_TIMEOUT = minimumTimeout.value;
};

/// The retry options of Modbus RTU buses: names and defaults.
struct KV_API ModbusSerialRetryOptions {
};

/// The time-out options of Modbus TCP: names and defaults.
struct KV_API ModbusTcpTimeoutOptions {
    const BusHwOption<uint32_t> tcpTimeout{"Modbus TCP Timeout", 500};
    const std::string TCP_TIMEOUT_OPTION_NAME = tcpTimeout.name;
    const uint32_t DEFAULT_TCP_TIMEOUT = tcpTimeout.value;
    const BusHwOption<uint32_t> udpTimeout{"Modbus UDP Timeout", 1000};
    const std::string UDP_TIMEOUT_OPTION_NAME = udpTimeout.name;
    const uint32_t DEFAULT_UDP_TIMEOUT = udpTimeout.value;
};

/// The retry options of Modbus TCP: names and defaults.
struct KV_API ModbusTcpRetryOptions {
    const BusHwOption<uint32_t> tcpMaxRetries{"Modbus TCP Max Retries", 5};
    const std::string TCP_MAX_RETRIES_OPTION_NAME = tcpMaxRetries.name;
    const uint32_t DEFAULT_TCP_MAX_RETRIES = tcpMaxRetries.value;
};

/// The time-out options of the RESTful interface: names and defaults.
struct KV_API RESTfulTimeoutOptions {
    const BusHwOption<unsigned long> connectTimeout{"RESTful Connect Timeout", 200};
    const std::string CONNECT_TIMEOUT_OPTION_NAME = connectTimeout.name;
    const unsigned long DEFAULT_CONNECT_TIMEOUT = connectTimeout.value;
    const BusHwOption<unsigned long> requestTimeout{"RESTful Request Timeout", 200};
    const std::string REQUEST_TIMEOUT_OPTION_NAME = requestTimeout.name;
    const unsigned long DEFAULT_REQUEST_TIMEOUT = requestTimeout.value;
    const BusHwOption<unsigned long> responseTimeout{"RESTful Response Timeout", 500};
    const std::string RESPONSE_TIMEOUT_OPTION_NAME = responseTimeout.name;
    const unsigned long DEFAULT_RESPONSE_TIMEOUT = responseTimeout.value;
    const BusHwOption<unsigned long> uploadResponseTimeout{"RESTful Upload Response Timeout", 3000};
    const std::string UPLOAD_RESPONSE_TIMEOUT_OPTION_NAME = uploadResponseTimeout.name;
    const unsigned long DEFAULT_UPLOAD_RESPONSE_TIMEOUT = uploadResponseTimeout.value;
    const BusHwOption<unsigned long> uploadConnectTimeout{"RESTful Upload Connect Timeout", 5000};
    const std::string UPLOAD_CONNECT_TIMEOUT_OPTION_NAME = uploadConnectTimeout.name;
    const unsigned long DEFAULT_UPLOAD_CONNECT_TIMEOUT = uploadConnectTimeout.value;
};

/// The retry options of the RESTful interface: names and defaults.
struct KV_API RESTfulRetryOptions {
    const BusHwOption<uint32_t> maxAttempts{"RESTful Max Attempts", 3};
    const std::string MAX_ATTEMPTS_OPTION_NAME = maxAttempts.name;
    const uint32_t DEFAULT_MAX_ATTEMPTS = maxAttempts.value;
};

/// The time-out options of EtherCAT buses: names and defaults.
struct KV_API EtherCATBusTimeoutOptions {
    const BusHwOption<uint32_t> exclusiveLockTimeout{"Exclusive Lock Timeout", 500};
    const std::string EXCLUSIVE_LOCK_TIMEOUT_OPTION_NAME = exclusiveLockTimeout.name;
    const uint32_t DEFAULT_EXCLUSIVE_LOCK_TIMEOUT = exclusiveLockTimeout.value;
    const BusHwOption<uint32_t> sharedLockTimeout{"Shared Lock Timeout", 250};
    const std::string SHARED_LOCK_TIMEOUT_OPTION_NAME = sharedLockTimeout.name;
    const uint32_t DEFAULT_SHARED_LOCK_TIMEOUT = sharedLockTimeout.value;
    const BusHwOption<uint32_t> readTimeout{"Read Timeout", 700};
    const std::string READ_TIMEOUT_OPTION_NAME = readTimeout.name;
    const uint32_t DEFAULT_READ_TIMEOUT = readTimeout.value;
    const BusHwOption<uint32_t> writeTimeout{"Write Timeout", 200};
    const std::string WRITE_TIMEOUT_OPTION_NAME = writeTimeout.name;
    const uint32_t DEFAULT_WRITE_TIMEOUT = writeTimeout.value;
};

/// The retry options of EtherCAT buses: names and defaults.
struct KV_API EtherCATBusRetryOptions {
    const BusHwOption<uint32_t> readWriteAttempts{"Read/Write Attempts", 5};
    const std::string READ_WRITE_ATTEMPTS_OPTION_NAME = readWriteAttempts.name;
    const uint32_t DEFAULT_READ_WRITE_ATTEMPTS = readWriteAttempts.value;
    const BusHwOption<uint32_t> changeNetworkStateAttempts{"Change Network State Attempts", 10};
    const std::string CHANGE_NETWORK_STATE_ATTEMPTS_OPTION_NAME = changeNetworkStateAttempts.name;
    const uint32_t DEFAULT_CHANGE_NETWORK_STATE_ATTEMPTS = changeNetworkStateAttempts.value;
};

/// The time-out options of USB mass-storage devices: names and defaults.
struct KV_API UsbMscBusTimeoutOptions {
    const BusHwOption<uint32_t> postDisconnectDelay{"USB MSC Post Disconnect Delay", 1500};
    const std::string POST_DISCONNECT_DELAY_OPTION_NAME = postDisconnectDelay.name;
    const uint32_t DEFAULT_POST_DISCONNECT_DELAY = postDisconnectDelay.value;
    const BusHwOption<uint32_t> rebootWaitTimeout{"USB MSC Reboot Wait Timeout", 15000};
    const std::string REBOOT_WAIT_TIMEOUT_OPTION_NAME = rebootWaitTimeout.name;
    const uint32_t DEFAULT_REBOOT_WAIT_TIMEOUT = rebootWaitTimeout.value;
    const BusHwOption<uint32_t> bootloaderWaitTimeout{"USB MSC Bootloader Wait Timeout", 45000};
    const std::string BOOTLOADER_WAIT_TIMEOUT_OPTION_NAME = bootloaderWaitTimeout.name;
    const uint32_t DEFAULT_BOOTLOADER_WAIT_TIMEOUT = bootloaderWaitTimeout.value;
    const BusHwOption<uint32_t> delayAfterCopy{"USB MSC Delay After Copy", 2500};
    const std::string DELAY_AFTER_COPY_OPTION_NAME = delayAfterCopy.name;
    const uint32_t DEFAULT_DELAY_AFTER_COPY = delayAfterCopy.value;
    const BusHwOption<uint32_t> writeCommandTimeout{"USB MSC Write Command Timeout", 500};
    const std::string WRITE_COMMAND_TIMEOUT_OPTION_NAME = writeCommandTimeout.name;
    const uint32_t DEFAULT_WRITE_COMMAND_TIMEOUT = writeCommandTimeout.value;
};

/// The retry options of USB mass-storage devices: names and defaults.
struct KV_API UsbMscBusRetryOptions {
};

/// The time-out options of Profinet DCP scans: names and defaults (milliseconds).
struct KV_API ProfinetDcpTimeoutOptions {
    const BusHwOption<uint32_t> scanTimeout{"Profinet DCP Scan Timeout", 2000};
    const std::string SCAN_TIMEOUT_OPTION_NAME = scanTimeout.name;
    const uint32_t DEFAULT_SCAN_TIMEOUT_MSEC = scanTimeout.value;
    const BusHwOption<uint32_t> responseTimeout{"Profinet DCP Response Timeout", 1000};
    const std::string RESPONSE_TIMEOUT_OPTION_NAME = responseTimeout.name;
    const uint32_t DEFAULT_RESPONSE_TIMEOUT_MSEC = responseTimeout.value;
};

/// The retry options of Profinet DCP: names and defaults.
struct KV_API ProfinetDcpRetryOptions {
};

/// The options of IXXAT CAN adapters.
struct KV_API Ixxat {
    const std::string ADAPTER_BUS_NUMBER_OPTIONS_NAME = "ixxat adapter bus number";
    const IxxatAdapterBusNumber adapterBusNumber{};
};

/// The options of PEAK CAN adapters.
struct KV_API Peak {
    const std::string ADAPTER_BUS_NUMBER_OPTIONS_NAME = "peak adapter bus number";
    const PeakAdapterBusNumber adapterBusNumber{};
};

/// The options of CAN buses and their value texts.
struct KV_API CanBus {
    const std::string BAUD_RATE_OPTIONS_NAME = "can adapter baud rate";
    const CanBaudRate baudRate{};
    const Ixxat ixxat{};
    const Peak peak{};
    const CanBusTimeoutOptions timeoutOptions{};
    const CanBusRetryOptions retryOptions{};
};

/// The options of Modbus RTU buses and their value texts.
struct KV_API ModbusSerialBus {
    const std::string BAUD_RATE_OPTIONS_NAME = "serial baud rate";
    const SerialBaudRate baudRate{};
    const std::string PARITY_OPTIONS_NAME = "serial parity";
    const SerialParity parity{};
    const ModbusSerialTimeoutOptions timeoutOptions{};
    const ModbusSerialRetryOptions retryOptions{};
};

/// The options of Modbus TCP.
struct KV_API ModbusTcpBus {
    const ModbusTcpTimeoutOptions timeoutOptions{};
    const ModbusTcpRetryOptions retryOptions{};
};

/// The options of the RESTful interface.
struct KV_API RESTfulBus {
    const BusHwOption<uint32_t> backoffBaseDelay{"RESTful Backoff Base Delay", 200};
    const std::string BACKOFF_BASE_DELAY_OPTION_NAME = backoffBaseDelay.name;
    const uint32_t DEFAULT_BACKOFF_BASE_DELAY = backoffBaseDelay.value;
    const BusHwOption<uint32_t> backoffMaxDelay{"RESTful Backoff Max Delay", 1000};
    const std::string BACKOFF_MAX_DELAY_OPTION_NAME = backoffMaxDelay.name;
    const uint32_t DEFAULT_BACKOFF_MAX_DELAY = backoffMaxDelay.value;
    const RESTfulTimeoutOptions timeoutOptions{};
    const RESTfulRetryOptions retryOptions{};
};

/// The options of EtherCAT buses.
struct KV_API EtherCATBus {
    const BusHwOption<std::string> networkFirmwareState{"Network Firmware State", "PRE-OPERATIONAL"};
    const std::string NETWORK_FIRMWARE_STATE_OPTION_NAME = networkFirmwareState.name;
    const std::string DEFAULT_NETWORK_FIRMWARE_STATE = networkFirmwareState.value;
    const BusHwOption<std::string> pdoIoEnabled{"PDO IO Enabled", "True"};
    const std::string PDO_IO_ENABLED_OPTION_NAME = pdoIoEnabled.name;
    const std::string DEFAULT_PDO_IO_ENABLED = pdoIoEnabled.value;
    const EtherCATBusTimeoutOptions timeoutOptions{};
    const EtherCATBusRetryOptions retryOptions{};
};

/// The options of USB mass-storage devices.
struct KV_API UsbMscBus {
    const UsbMscBusTimeoutOptions timeoutOptions{};
    const UsbMscBusRetryOptions retryOptions{};
};

/// The options of Profinet DCP (ProfinetDCP::scanProfinetDevices).
struct KV_API ProfinetDcpBus {
    const ProfinetDcpTimeoutOptions timeoutOptions{};
    const ProfinetDcpRetryOptions retryOptions{};
};

/// The whole option vocabulary, by bus kind: option names, defaults and value texts for BusHardwareOptions.
struct KV_API BusHwOptionsDefault {
    const CanBus canBus{};
    const ModbusSerialBus modbusSerialBus{};
    const ModbusTcpBus modbusTcpBus{};
    const RESTfulBus restfulBus{};
    const EtherCATBus ethercatBus{};
    const UsbMscBus usbMscBus{};
    const ProfinetDcpBus profinetDcpBus{};
};

// Every unit that includes this header holds its own copies, built by its
// static initialisation; the values are the same everywhere.
static const BusHwOptionsDefault busHwOptionsDefaults{};
static const CanOpenNmtState canOpenNmtState{};
static const CanOpenNmtService canOpenNmtService{};
static const EtherCATState EtherCATStates{};

} // namespace kvc
