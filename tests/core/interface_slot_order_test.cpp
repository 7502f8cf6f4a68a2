// The slot order of the public interfaces that other binaries call through
// the virtual table: the Java binding calls every accessor operation, the
// dictionary facades and the library objects handed out through it, and
// plug-ins implement the sampler's table.

#include <gtest/gtest.h>

#include <utility>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/object_dictionary.hpp"
#include "kelvora/core/od_library.hpp"
#include "kelvora/core/sampler_interface.hpp"
#include "vtable_slot.hpp"

using namespace kvc;
using kvtest::vtableSlot;

namespace {

// Each pair is (actual slot, wanted slot).
using Slots = std::initializer_list<std::pair<int, int>>;

// Compares each pair and reports a mismatch with the interface name and the pair's row, counted
// from 0. Slots 0 and 1 are checked by no list here; every list of a base interface starts at 2.
void expectSlots(const char* interface, Slots slots) {
    int row = 0;
    for (const auto& [actual, wanted] : slots) {
        // EXPECT rather than ASSERT: a method inserted in the middle shifts every later slot by
        // one, and listing all failures shows where the shift starts.
        EXPECT_EQ(actual, wanted) << interface << ", row " << row;
        ++row;
    }
}

} // namespace

// Pins the accessor's operations to consecutive slots 2 through 52, 51 in all, and the three
// extension methods to 53 through 55, right after them.
TEST(InterfaceSlotOrder, Accessor) {
    using A = KelvoraAccessor;
    // In this list the row in a failure message is the wanted slot minus 2. If a new virtual
    // method came in before readNumber, readNumber would move from 33 to 34 and rows 31 onward
    // would all fail, while a caller compiled against the old table would reach the wrong
    // operation.
    expectSlots("KelvoraAccessor",
                {
                    {vtableSlot(&A::setLoggingLevel), 2},
                    {vtableSlot(&A::setLoggingCallback), 3},
                    {vtableSlot(&A::unsetLoggingCallback), 4},
                    {vtableSlot(&A::listAvailableBusHardware), 5},
                    {vtableSlot(&A::openBusHardwareWithProtocol), 6},
                    {vtableSlot(&A::closeBusHardware), 7},
                    {vtableSlot(&A::setBusState), 8},
                    {vtableSlot(&A::addDevice), 9},
                    {vtableSlot(&A::removeDevice), 10},
                    {vtableSlot(&A::getDeviceId), 11},
                    {vtableSlot(&A::getDeviceIds), 12},
                    {vtableSlot(&A::connectDevice), 13},
                    {vtableSlot(&A::disconnectDevice), 14},
                    {vtableSlot(&A::rebootDevice), 15},
                    {vtableSlot(&A::getDeviceVendorId), 16},
                    {vtableSlot(&A::getDeviceProductCode), 17},
                    {vtableSlot(&A::getDeviceName), 18},
                    {vtableSlot(&A::getDeviceHardwareVersion), 19},
                    {vtableSlot(&A::getDeviceFirmwareBuildId), 20},
                    {vtableSlot(&A::getDeviceBootloaderBuildId), 21},
                    {vtableSlot(&A::getDeviceSerialNumber), 22},
                    {vtableSlot(&A::getDeviceUid), 23},
                    {vtableSlot(&A::getDeviceBootloaderVersion), 24},
                    {vtableSlot(&A::getDeviceHardwareGroup), 25},
                    {vtableSlot(&A::getConnectionState), 26},
                    {vtableSlot(&A::checkConnectionState), 27},
                    {vtableSlot(&A::getDeviceState), 28},
                    {vtableSlot(&A::setDeviceState), 29},
                    {vtableSlot(&A::scanDevices), 30},
                    {vtableSlot(&A::getProtocolSpecificAccessor), 31},
                    {vtableSlot(&A::isBusHardwareOpen), 32},
                    {vtableSlot(&A::readNumber), 33},
                    {vtableSlot(&A::readString), 34},
                    {vtableSlot(&A::readBytes), 35},
                    {vtableSlot(&A::writeNumber), 36},
                    {vtableSlot(&A::writeBytes), 37},
                    {vtableSlot(&A::readNumberArray), 38},
                    {vtableSlot(&A::uploadFirmwareFromFile), 39},
                    {vtableSlot(&A::uploadFirmware), 40},
                    {vtableSlot(&A::uploadBootloaderFromFile), 41},
                    {vtableSlot(&A::uploadBootloader), 42},
                    {vtableSlot(&A::uploadBootloaderFirmwareFromFile), 43},
                    {vtableSlot(&A::uploadBootloaderFirmware), 44},
                    {vtableSlot(&A::uploadOvrixFromFile), 45},
                    {vtableSlot(&A::uploadOvrix), 46},
                    {vtableSlot(&A::getObjectDictionaryLibrary), 47},
                    {vtableSlot(&A::assignObjectDictionary), 48},
                    {vtableSlot(&A::autoAssignObjectDictionary), 49},
                    {vtableSlot(&A::getAssignedObjectDictionary), 50},
                    {vtableSlot(&A::getProfinetDCP), 51},
                    {vtableSlot(&A::getSamplerInterface), 52},
                });
    // The extension continues the same table.
    expectSlots("KelvoraAccessorEx", {
                                         {vtableSlot(&KelvoraAccessorEx::activateBootloader), 53},
                                         {vtableSlot(&KelvoraAccessorEx::sendBootloaderCmdWithoutResponse), 54},
                                         {vtableSlot(&KelvoraAccessorEx::sendBootloaderCmd), 55},
                                     });
}

// Checks the three facades a dictionary is read through: ObjectDictionary's ten methods in slots 2
// to 11, ObjectEntry's eight in 2 to 9 and ObjectSubEntry's fourteen in 2 to 15.
TEST(InterfaceSlotOrder, DictionaryFacades) {
    using D = ObjectDictionary;
    // The read and write methods follow the four getters, in the same relative order as on the
    // accessor, readNumber first and readNumberArray last.
    expectSlots("ObjectDictionary", {
                                        {vtableSlot(&D::getXmlFileName), 2},
                                        {vtableSlot(&D::getDeviceHandle), 3},
                                        {vtableSlot(&D::getObject), 4},
                                        {vtableSlot(&D::getObjectEntry), 5},
                                        {vtableSlot(&D::readNumber), 6},
                                        {vtableSlot(&D::readString), 7},
                                        {vtableSlot(&D::readBytes), 8},
                                        {vtableSlot(&D::writeNumber), 9},
                                        {vtableSlot(&D::writeBytes), 10},
                                        {vtableSlot(&D::readNumberArray), 11},
                                    });
    using E = ObjectEntry;
    // Row r in this list is slot r + 2, the same rule as the other lists that start at 2; a
    // failure at row 7 means getSubEntry is not in slot 9.
    expectSlots("ObjectEntry", {
                                   {vtableSlot(&E::getName), 2},
                                   {vtableSlot(&E::getPrivate), 3},
                                   {vtableSlot(&E::getIndex), 4},
                                   {vtableSlot(&E::getDataType), 5},
                                   {vtableSlot(&E::getObjectCode), 6},
                                   {vtableSlot(&E::getObjectSaveable), 7},
                                   {vtableSlot(&E::getMaxSubIndex), 8},
                                   {vtableSlot(&E::getSubEntry), 9},
                               });
    using S = ObjectSubEntry;
    // After nine getters in slots 2 to 10, the five read and write methods fill slots 11 to 15;
    // readNumberArray is not part of this list.
    expectSlots("ObjectSubEntry", {
                                      {vtableSlot(&S::getName), 2},
                                      {vtableSlot(&S::getSubIndex), 3},
                                      {vtableSlot(&S::getDataType), 4},
                                      {vtableSlot(&S::getSdoAccess), 5},
                                      {vtableSlot(&S::getPdoAccess), 6},
                                      {vtableSlot(&S::getBitLength), 7},
                                      {vtableSlot(&S::getDefaultValueAsNumeric), 8},
                                      {vtableSlot(&S::getDefaultValueAsString), 9},
                                      {vtableSlot(&S::getDefaultValues), 10},
                                      {vtableSlot(&S::readNumber), 11},
                                      {vtableSlot(&S::readString), 12},
                                      {vtableSlot(&S::readBytes), 13},
                                      {vtableSlot(&S::writeNumber), 14},
                                      {vtableSlot(&S::writeBytes), 15},
                                  });
}

// OdLibrary's four methods take slots 2 to 5 and SamplerInterface's six take slots 2 to 7; both
// lists start at 2 like the base interfaces above.
TEST(InterfaceSlotOrder, DictionaryLibraryAndSampler) {
    // The two add methods follow the two lookups; swapping addObjectDictionaryFromFile and
    // addObjectDictionary would fail rows 2 and 3 even though both still exist.
    expectSlots("OdLibrary", {
                                 {vtableSlot(&OdLibrary::getObjectDictionaryCount), 2},
                                 {vtableSlot(&OdLibrary::getObjectDictionary), 3},
                                 {vtableSlot(&OdLibrary::addObjectDictionaryFromFile), 4},
                                 {vtableSlot(&OdLibrary::addObjectDictionary), 5},
                             });
    // configure, start, getData and stop fill slots 2 to 5, and the two status getters getState
    // and getLastError take slots 6 and 7.
    expectSlots("SamplerInterface", {
                                        {vtableSlot(&SamplerInterface::configure), 2},
                                        {vtableSlot(&SamplerInterface::start), 3},
                                        {vtableSlot(&SamplerInterface::getData), 4},
                                        {vtableSlot(&SamplerInterface::stop), 5},
                                        {vtableSlot(&SamplerInterface::getState), 6},
                                        {vtableSlot(&SamplerInterface::getLastError), 7},
                                    });
}
