/*
 * Checks the option parser that turns a key's text into an unsigned 32-bit value with a minimum,
 * then pins the bus option vocabulary: each option's name and default as constants and as member
 * records, the value texts the options accept, the state and service texts, and the bus hardware
 * identifiers. Each check runs over a table, with the case named in the failure message.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/bus_hardware_options_util.hpp"
#include "kelvora/core/bus_hw_options_default.hpp"

using namespace kvc;

namespace {

// One parser case: expected is what out holds after a success, and error the exact message
// expected.
struct ValidationCase {
    const char* value; // null: key absent
    unsigned minimum;
    std::optional<unsigned> expected;
    const char* error; // null: success
};

} // namespace

// Leading blanks and a plus sign are accepted and text after the digits is ignored, so " 42", "+7"
// and "42abc" give 42 and 7. The minimum is inclusive: 2000 passes and 1999 fails. "-1" and
// "4294967296" parse but fall outside [0, 4294967295] and are shown unquoted; a twenty-digit
// value, signed or not, and text with no digits are not integers and are shown quoted.
TEST(GetValidatedUint32FromKey, Table) {
    const std::string key = "Profinet DCP Scan Timeout";
    const ValidationCase cases[] = {
        {nullptr, 2000, std::nullopt, nullptr},
        {"2500", 2000, 2500u, nullptr},
        {"2000", 2000, 2000u, nullptr},
        {" 42", 0, 42u, nullptr},
        {"+7", 0, 7u, nullptr},
        {"42abc", 0, 42u, nullptr},
        {"4294967295", 0, 4294967295u, nullptr},
        {"0", 0, 0u, nullptr},
        {"1999", 2000, std::nullopt, "Option 'Profinet DCP Scan Timeout': value 1999 is below minimum of 2000"},
        {"-1", 0, std::nullopt, "Option 'Profinet DCP Scan Timeout': value -1 is out of range [0, 4294967295]"},
        {"4294967296", 0, std::nullopt,
         "Option 'Profinet DCP Scan Timeout': value 4294967296 is out of range [0, 4294967295]"},
        {"99999999999999999999", 0, std::nullopt,
         "Option 'Profinet DCP Scan Timeout': value '99999999999999999999' is not a valid integer"},
        {"-99999999999999999999", 0, std::nullopt,
         "Option 'Profinet DCP Scan Timeout': value '-99999999999999999999' is not a valid integer"},
        {"abc", 0, std::nullopt, "Option 'Profinet DCP Scan Timeout': value 'abc' is not a valid integer"},
        {"", 0, std::nullopt, "Option 'Profinet DCP Scan Timeout': value '' is not a valid integer"},
        {"-", 0, std::nullopt, "Option 'Profinet DCP Scan Timeout': value '-' is not a valid integer"},
    };
    for (const auto& c : cases) {
        BusHardwareOptions options;
        // A second option in the set, so a lookup has to match the key rather than take any entry.
        options.addOption("other", "1");
        if (c.value != nullptr) {
            options.addOption(key, c.value);
        }
        // A previous value must be emptied on absence and kept on error.
        std::optional<unsigned> out = 777u;
        auto result = BusHardwareOptionsUtil::getValidatedUint32FromKey(options, key, c.minimum, out);
        const std::string label = c.value != nullptr ? c.value : "(absent)";
        if (c.error == nullptr) {
            EXPECT_FALSE(result.hasError()) << label << ": " << result.getError();
            // An absent key is no error; out is then empty, the nullopt in the first case.
            EXPECT_EQ(out, c.expected) << label;
        } else {
            EXPECT_EQ(result.getErrorCode(), KvcErrorCode::InvalidArgument) << label;
            // A validation failure carries no extended code.
            EXPECT_EQ(result.getExErrorCode(), 0u);
            EXPECT_EQ(result.getError(), c.error);
            EXPECT_EQ(out, 777u) << label;
        }
    }
}

// Plug-ins look options up by these exact names; a typo fails silently, so
// the whole vocabulary is checked against one golden table.
TEST(BusOptionVocabulary, Golden) {
    const BusHwOptionsDefault& d = busHwOptionsDefaults;
    // optionName is the stringized constant name, used only to label failures.
    struct Option {
        std::string name;
        std::string optionName;
        unsigned long long defaultValue;
        unsigned long long recordValue;
        std::string recordName;
    };
// Both values are widened to unsigned long long so constants and records of different integer
// types compare as numbers.
#define KV_OPTION(group, member, NAME, DEFAULT) \
    Option{group.NAME, #NAME, static_cast<unsigned long long>(group.DEFAULT), \
           static_cast<unsigned long long>(group.member.value), group.member.name}
    // Rows name their group in full, so the same constant name in two groups, such as
    // SCAN_TIMEOUT_OPTION_NAME under CANopen and Profinet DCP, is checked in each; the Profinet
    // DCP defaults end in _MSEC, and the RESTful backoff delays sit on the bus itself, not in its
    // timeout options.
    const std::pair<Option, std::pair<const char*, unsigned long long>> table[] = {
        {KV_OPTION(d.canBus.timeoutOptions, sdoTimeout, SDO_TIMEOUT_OPTION_NAME, DEFAULT_SDO_TIMEOUT), {"CANopen SDO Timeout", 300}},
        {KV_OPTION(d.canBus.timeoutOptions, scanTimeout, SCAN_TIMEOUT_OPTION_NAME, DEFAULT_SCAN_TIMEOUT), {"CANopen Scan Timeout", 100}},
        {KV_OPTION(d.canBus.timeoutOptions, nmtAnswerTimeout, NMT_ANSWER_TIMEOUT_OPTION_NAME, DEFAULT_NMT_ANSWER_TIMEOUT), {"CANopen NMT Answer Timeout", 0}},
        {KV_OPTION(d.canBus.retryOptions, sdoMaxRetries, SDO_MAX_RETRIES_OPTION_NAME, DEFAULT_SDO_MAX_RETRIES), {"CANopen SDO Max Retries", 1}},
        {KV_OPTION(d.modbusSerialBus.timeoutOptions, nominalTimeout, NOMINAL_TIMEOUT_OPTION_NAME, DEFAULT_NOMINAL_TIMEOUT), {"Modbus Serial Nominal Timeout", 1000}},
        {KV_OPTION(d.modbusSerialBus.timeoutOptions, minimumTimeout, MINIMUM_TIMEOUT_OPTION_NAME, DEFAULT_MINIMUM_TIMEOUT), {"Modbus Serial Minimum Timeout", 100}},
        {KV_OPTION(d.modbusTcpBus.timeoutOptions, tcpTimeout, TCP_TIMEOUT_OPTION_NAME, DEFAULT_TCP_TIMEOUT), {"Modbus TCP Timeout", 500}},
        {KV_OPTION(d.modbusTcpBus.timeoutOptions, udpTimeout, UDP_TIMEOUT_OPTION_NAME, DEFAULT_UDP_TIMEOUT), {"Modbus UDP Timeout", 1000}},
        {KV_OPTION(d.modbusTcpBus.retryOptions, tcpMaxRetries, TCP_MAX_RETRIES_OPTION_NAME, DEFAULT_TCP_MAX_RETRIES), {"Modbus TCP Max Retries", 5}},
        {KV_OPTION(d.restfulBus, backoffBaseDelay, BACKOFF_BASE_DELAY_OPTION_NAME, DEFAULT_BACKOFF_BASE_DELAY), {"RESTful Backoff Base Delay", 200}},
        {KV_OPTION(d.restfulBus, backoffMaxDelay, BACKOFF_MAX_DELAY_OPTION_NAME, DEFAULT_BACKOFF_MAX_DELAY), {"RESTful Backoff Max Delay", 1000}},
        {KV_OPTION(d.restfulBus.timeoutOptions, connectTimeout, CONNECT_TIMEOUT_OPTION_NAME, DEFAULT_CONNECT_TIMEOUT), {"RESTful Connect Timeout", 200}},
        {KV_OPTION(d.restfulBus.timeoutOptions, requestTimeout, REQUEST_TIMEOUT_OPTION_NAME, DEFAULT_REQUEST_TIMEOUT), {"RESTful Request Timeout", 200}},
        {KV_OPTION(d.restfulBus.timeoutOptions, responseTimeout, RESPONSE_TIMEOUT_OPTION_NAME, DEFAULT_RESPONSE_TIMEOUT), {"RESTful Response Timeout", 500}},
        {KV_OPTION(d.restfulBus.timeoutOptions, uploadResponseTimeout, UPLOAD_RESPONSE_TIMEOUT_OPTION_NAME, DEFAULT_UPLOAD_RESPONSE_TIMEOUT), {"RESTful Upload Response Timeout", 3000}},
        {KV_OPTION(d.restfulBus.timeoutOptions, uploadConnectTimeout, UPLOAD_CONNECT_TIMEOUT_OPTION_NAME, DEFAULT_UPLOAD_CONNECT_TIMEOUT), {"RESTful Upload Connect Timeout", 5000}},
        {KV_OPTION(d.restfulBus.retryOptions, maxAttempts, MAX_ATTEMPTS_OPTION_NAME, DEFAULT_MAX_ATTEMPTS), {"RESTful Max Attempts", 3}},
        {KV_OPTION(d.ethercatBus.timeoutOptions, exclusiveLockTimeout, EXCLUSIVE_LOCK_TIMEOUT_OPTION_NAME, DEFAULT_EXCLUSIVE_LOCK_TIMEOUT), {"Exclusive Lock Timeout", 500}},
        {KV_OPTION(d.ethercatBus.timeoutOptions, sharedLockTimeout, SHARED_LOCK_TIMEOUT_OPTION_NAME, DEFAULT_SHARED_LOCK_TIMEOUT), {"Shared Lock Timeout", 250}},
        {KV_OPTION(d.ethercatBus.timeoutOptions, readTimeout, READ_TIMEOUT_OPTION_NAME, DEFAULT_READ_TIMEOUT), {"Read Timeout", 700}},
        {KV_OPTION(d.ethercatBus.timeoutOptions, writeTimeout, WRITE_TIMEOUT_OPTION_NAME, DEFAULT_WRITE_TIMEOUT), {"Write Timeout", 200}},
        {KV_OPTION(d.ethercatBus.retryOptions, readWriteAttempts, READ_WRITE_ATTEMPTS_OPTION_NAME, DEFAULT_READ_WRITE_ATTEMPTS), {"Read/Write Attempts", 5}},
        {KV_OPTION(d.ethercatBus.retryOptions, changeNetworkStateAttempts, CHANGE_NETWORK_STATE_ATTEMPTS_OPTION_NAME, DEFAULT_CHANGE_NETWORK_STATE_ATTEMPTS), {"Change Network State Attempts", 10}},
        {KV_OPTION(d.usbMscBus.timeoutOptions, postDisconnectDelay, POST_DISCONNECT_DELAY_OPTION_NAME, DEFAULT_POST_DISCONNECT_DELAY), {"USB MSC Post Disconnect Delay", 1500}},
        {KV_OPTION(d.usbMscBus.timeoutOptions, rebootWaitTimeout, REBOOT_WAIT_TIMEOUT_OPTION_NAME, DEFAULT_REBOOT_WAIT_TIMEOUT), {"USB MSC Reboot Wait Timeout", 15000}},
        {KV_OPTION(d.usbMscBus.timeoutOptions, bootloaderWaitTimeout, BOOTLOADER_WAIT_TIMEOUT_OPTION_NAME, DEFAULT_BOOTLOADER_WAIT_TIMEOUT), {"USB MSC Bootloader Wait Timeout", 45000}},
        {KV_OPTION(d.usbMscBus.timeoutOptions, delayAfterCopy, DELAY_AFTER_COPY_OPTION_NAME, DEFAULT_DELAY_AFTER_COPY), {"USB MSC Delay After Copy", 2500}},
        {KV_OPTION(d.usbMscBus.timeoutOptions, writeCommandTimeout, WRITE_COMMAND_TIMEOUT_OPTION_NAME, DEFAULT_WRITE_COMMAND_TIMEOUT), {"USB MSC Write Command Timeout", 500}},
        {KV_OPTION(d.profinetDcpBus.timeoutOptions, scanTimeout, SCAN_TIMEOUT_OPTION_NAME, DEFAULT_SCAN_TIMEOUT_MSEC), {"Profinet DCP Scan Timeout", 2000}},
        {KV_OPTION(d.profinetDcpBus.timeoutOptions, responseTimeout, RESPONSE_TIMEOUT_OPTION_NAME, DEFAULT_RESPONSE_TIMEOUT_MSEC), {"Profinet DCP Response Timeout", 1000}},
    };
#undef KV_OPTION
    // Names are compared as std::string; the option name labels each failing row.
    for (const auto& [option, expected] : table) {
        EXPECT_EQ(option.name, expected.first) << option.optionName;
        EXPECT_EQ(option.recordName, expected.first) << option.optionName;
        EXPECT_EQ(option.defaultValue, expected.second) << option.optionName;
        EXPECT_EQ(option.recordValue, expected.second) << option.optionName;
    }

    // Options whose defaults are texts, not numbers, are checked one by one outside the table.
    EXPECT_EQ(d.ethercatBus.NETWORK_FIRMWARE_STATE_OPTION_NAME, "Network Firmware State");
    EXPECT_EQ(d.ethercatBus.DEFAULT_NETWORK_FIRMWARE_STATE, "PRE-OPERATIONAL");
    EXPECT_EQ(d.ethercatBus.PDO_IO_ENABLED_OPTION_NAME, "PDO IO Enabled");
    // The EtherCAT firmware state default is the same text as EtherCATStates.PRE_OPERATIONAL
    // below.
    EXPECT_EQ(d.ethercatBus.DEFAULT_PDO_IO_ENABLED, "True");
    EXPECT_EQ(d.canBus.BAUD_RATE_OPTIONS_NAME, "can adapter baud rate");
    EXPECT_EQ(d.canBus.ixxat.ADAPTER_BUS_NUMBER_OPTIONS_NAME, "ixxat adapter bus number");
    EXPECT_EQ(d.canBus.peak.ADAPTER_BUS_NUMBER_OPTIONS_NAME, "peak adapter bus number");
    EXPECT_EQ(d.modbusSerialBus.BAUD_RATE_OPTIONS_NAME, "serial baud rate");
    EXPECT_EQ(d.modbusSerialBus.PARITY_OPTIONS_NAME, "serial parity");
    // Checked at compile time: the RESTful connect timeout default has exactly the width of
    // unsigned long on the platform that builds the test.
    static_assert(sizeof(d.restfulBus.timeoutOptions.DEFAULT_CONNECT_TIMEOUT) == sizeof(unsigned long));
}

// The texts an option value may take, in the order the constants are listed.
TEST(BusOptionVocabulary, ValueAndStateTexts) {
    const auto& can = busHwOptionsDefaults.canBus;
    const std::vector<std::string> canRates = {can.baudRate.BAUD_RATE_1000K, can.baudRate.BAUD_RATE_800K,
        can.baudRate.BAUD_RATE_500K, can.baudRate.BAUD_RATE_250K, can.baudRate.BAUD_RATE_125K,
        can.baudRate.BAUD_RATE_100K, can.baudRate.BAUD_RATE_50K, can.baudRate.BAUD_RATE_20K,
        can.baudRate.BAUD_RATE_10K, can.baudRate.BAUD_RATE_5K};
    EXPECT_EQ(canRates, (std::vector<std::string>{"1000k", "800k", "500k", "250k", "125k", "100k", "50k", "20k",
                                                  "10k", "5k"}));
    const auto& serial = busHwOptionsDefaults.modbusSerialBus;
    const std::vector<std::string> serialRates = {serial.baudRate.BAUD_RATE_7200, serial.baudRate.BAUD_RATE_9600,
        serial.baudRate.BAUD_RATE_14400, serial.baudRate.BAUD_RATE_19200, serial.baudRate.BAUD_RATE_38400,
        serial.baudRate.BAUD_RATE_56000, serial.baudRate.BAUD_RATE_57600, serial.baudRate.BAUD_RATE_115200,
        serial.baudRate.BAUD_RATE_128000, serial.baudRate.BAUD_RATE_256000};
    EXPECT_EQ(serialRates, (std::vector<std::string>{"7200", "9600", "14400", "19200", "38400", "56000", "57600",
                                                     "115200", "128000", "256000"}));
    EXPECT_EQ((std::vector<std::string>{serial.parity.NONE, serial.parity.ODD, serial.parity.EVEN,
                                        serial.parity.MARK, serial.parity.SPACE}),
              (std::vector<std::string>{"none", "odd", "even", "mark", "space"}));

    const auto& ixxat = can.ixxat.adapterBusNumber;
    // The IXXAT bus numbers count from 0, with 0 the default.
    EXPECT_EQ((std::vector<std::string>{ixxat.BUS_NUMBER_0_DEFAULT, ixxat.BUS_NUMBER_1, ixxat.BUS_NUMBER_2,
                                        ixxat.BUS_NUMBER_3}),
              (std::vector<std::string>{"0", "1", "2", "3"}));
    const auto& peak = can.peak.adapterBusNumber;
    const std::vector<std::string> peakNumbers = {peak.BUS_NUMBER_1_DEFAULT, peak.BUS_NUMBER_2, peak.BUS_NUMBER_3,
        peak.BUS_NUMBER_4, peak.BUS_NUMBER_5, peak.BUS_NUMBER_6, peak.BUS_NUMBER_7, peak.BUS_NUMBER_8,
        peak.BUS_NUMBER_9, peak.BUS_NUMBER_10, peak.BUS_NUMBER_11, peak.BUS_NUMBER_12, peak.BUS_NUMBER_13,
        peak.BUS_NUMBER_14, peak.BUS_NUMBER_15, peak.BUS_NUMBER_16};
    // The PEAK texts are the decimal values of the PCAN_USBBUS constants checked below: 0x51 is
    // 81, and from bus 9 the values go on at 0x509, 1289, up to 0x510, 1296.
    EXPECT_EQ(peakNumbers, (std::vector<std::string>{"81", "82", "83", "84", "85", "86", "87", "88", "1289",
                                                     "1290", "1291", "1292", "1293", "1294", "1295", "1296"}));
    EXPECT_EQ(PCAN_USBBUS1, 0x51);
    EXPECT_EQ(PCAN_USBBUS9, 0x509);
    EXPECT_EQ(PCAN_USBBUS16, 0x510);

    // CANopen NMT states and services join words with an underscore.
    EXPECT_EQ((std::vector<std::string>{canOpenNmtState.STOPPED, canOpenNmtState.PRE_OPERATIONAL,
                                        canOpenNmtState.OPERATIONAL, canOpenNmtState.INITIALIZATION,
                                        canOpenNmtState.UNKNOWN}),
              (std::vector<std::string>{"STOPPED", "PRE_OPERATIONAL", "OPERATIONAL", "INITIALIZATION", "UNKNOWN"}));
    EXPECT_EQ((std::vector<std::string>{canOpenNmtService.START, canOpenNmtService.STOP,
                                        canOpenNmtService.PRE_OPERATIONAL, canOpenNmtService.RESET,
                                        canOpenNmtService.RESET_COMMUNICATION}),
              (std::vector<std::string>{"START", "STOP", "PRE_OPERATIONAL", "RESET", "RESET_COMMUNICATION"}));
    // EtherCAT states use a hyphen where the CANopen texts use an underscore, as in
    // "PRE-OPERATIONAL".
    EXPECT_EQ((std::vector<std::string>{EtherCATStates.NONE, EtherCATStates.INIT, EtherCATStates.PRE_OPERATIONAL,
                                        EtherCATStates.BOOT, EtherCATStates.SAFE_OPERATIONAL,
                                        EtherCATStates.OPERATIONAL}),
              (std::vector<std::string>{"NONE", "INIT", "PRE-OPERATIONAL", "BOOT", "SAFE-OPERATIONAL",
                                        "OPERATIONAL"}));

    const std::pair<const char*, const char*> ids[] = {
        {BUS_HARDWARE_ID_PROTOCOL_CANOPEN, "CANopen"}, {BUS_HARDWARE_ID_PROTOCOL_MODBUS_RTU, "MODBUS RTU"},
        {BUS_HARDWARE_ID_PROTOCOL_MODBUS_VCP, "MODBUS VCP"}, {BUS_HARDWARE_ID_PROTOCOL_MODBUS_TCP, "MODBUS TCP"},
        {BUS_HARDWARE_ID_PROTOCOL_MSC, "MSC"}, {BUS_HARDWARE_ID_PROTOCOL_RESTFULL_API, "RESTful API"},
        {BUS_HARDWARE_ID_PROTOCOL_ETHERCAT, "EtherCAT"}, {BUS_HARDWARE_ID_IXXAT, "IXXAT"},
        {BUS_HARDWARE_ID_PEAK, "PEAK"}, {BUS_HARDWARE_ID_QW_USB_CAN, "QW-USB-CAN-1"},
        {BUS_HARDWARE_ID_SERIAL_PORT, "Serial Port"}, {BUS_HARDWARE_ID_VELQUOR_VCP, "Velquor VCP"},
        {BUS_HARDWARE_ID_USB_BUS, "USB BUS"}, {BUS_HARDWARE_ID_NETWORK, "Network Adapter"}};
    for (const auto& [constant, text] : ids) {
        // EXPECT_STREQ compares the characters, not the const char* pointers.
        EXPECT_STREQ(constant, text);
    }
}
