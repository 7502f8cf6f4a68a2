#pragma once

#include <cstdint>
#include <vector>

#include "kelvora/core/export.hpp"
#include "kelvora/core/od_index.hpp"

namespace kvc {

/// When a sampler trigger fires, comparing the triggering object with the
/// trigger's value.
enum class SamplerTriggerCondition : uint8_t {
    TC_FALSE = 0x00,
    TC_TRUE = 0x01,
    TC_SET = 0x10,
    TC_CLEAR = 0x11,
    TC_RISING_EDGE = 0x12,
    TC_FALLING_EDGE = 0x13,
    TC_BIT_TOGGLE = 0x14,
    TC_GREATER = 0x15,
    TC_GREATER_OR_EQUAL = 0x16,
    TC_LESS = 0x17,
    TC_LESS_OR_EQUAL = 0x18,
    TC_EQUAL = 0x19,
    TC_NOT_EQUAL = 0x1A,
    TC_ONE_EDGE = 0x1B,
    TC_MULTI_EDGE = 0x1C,
};

// Values of these are defined by the plug-ins' samplers; the library passes
// them on unchanged.

/// How a sampler runs; the values are the plug-ins' samplers'.
enum class SamplerConfigurationMode : uint8_t {};
/// A sampler's state; the values are the plug-ins' samplers'.
enum class SamplerState : int32_t {};

/// A trigger that starts or stops a sampler run: a condition on an
/// object's value.
struct KV_API SamplerTrigger {
    SamplerTriggerCondition condition = SamplerTriggerCondition::TC_FALSE; ///< when the trigger fires
    OdIndex address;                                                      ///< the object it watches
    uint32_t value = 0;                                                   ///< the value it compares with
};

/// What a sampler run records and how: the objects, the period, the
/// duration and the triggers (SamplerInterface::configure).
struct KV_API SamplerConfiguration {
    static constexpr uint32_t SAMPLER_CONFIGURATION_VERSION = 0x01000000;
    // The most addresses a configuration may track; not checked by the
    // library, the plug-ins' samplers decide.
    static constexpr unsigned MAX_TRACKED_ADDRESSES = 12;

    uint32_t version = SAMPLER_CONFIGURATION_VERSION; ///< the record's version
    SamplerConfigurationMode mode{};                  ///< how the sampler runs (the plug-in's values)
    bool usingSoftwareImplementation = false;         ///< which sampler the plug-in uses (its choice)
    bool usingNewFWSamplerImplementation = false;     ///< which sampler the plug-in uses (its choice)
    uint16_t periodMilliseconds = 0;                  ///< time between two samples
    uint32_t durationMilliseconds = 0;                ///< how long a run lasts
    uint16_t preTriggerNumberOfSamples = 0;           ///< samples kept from before the start trigger
    SamplerTrigger startTrigger;                      ///< what starts the recording
    SamplerTrigger stopTrigger;                       ///< what stops it
    std::vector<OdIndex> trackedAddresses;            ///< the objects whose values each sample holds
};

/// One value of a sample: the tracked object's value and when it was taken.
struct KV_API SampledValue {
    int64_t value = 0;            ///< the object's value
    uint64_t collectTimeMsec = 0; ///< when it was taken, in milliseconds
};

/// One sample of a run: its number and a value per tracked object, in the
/// order of the configuration's tracked addresses.
struct KV_API SampleData {
    uint64_t iterationNumber = 0;            ///< the sample's number within the run
    std::vector<SampledValue> sampledValues; ///< one value per tracked object
};

static_assert(sizeof(SamplerState) == 4, "shared with plug-ins as 32 bits");
static_assert(sizeof(SamplerConfigurationMode) == 1, "shared with plug-ins as 8 bits");

#if KV_CHECK_LAYOUT
static_assert(sizeof(SamplerTrigger) == 12, "layout shared with plug-ins");
static_assert(offsetof(SamplerTrigger, condition) == 0, "layout shared with plug-ins");
static_assert(offsetof(SamplerTrigger, address) == 2, "layout shared with plug-ins");
static_assert(offsetof(SamplerTrigger, value) == 8, "layout shared with plug-ins");
static_assert(sizeof(SamplerConfiguration) == 72, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, version) == 0, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, mode) == 4, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, usingSoftwareImplementation) == 5, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, usingNewFWSamplerImplementation) == 6, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, periodMilliseconds) == 8, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, durationMilliseconds) == 12, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, preTriggerNumberOfSamples) == 16, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, startTrigger) == 20, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, stopTrigger) == 32, "layout shared with plug-ins");
static_assert(offsetof(SamplerConfiguration, trackedAddresses) == 48, "layout shared with plug-ins");
static_assert(sizeof(SampledValue) == 16, "layout shared with plug-ins");
static_assert(offsetof(SampledValue, collectTimeMsec) == 8, "layout shared with plug-ins");
static_assert(offsetof(SampleData, sampledValues) == 8, "layout shared with plug-ins");
#endif

} // namespace kvc
