/*
 * Starts and stops the support services around three file-level values the calls share: the
 * recorded module, the resource layer and the generator seed. StartSupport records the module and
 * resources before opening the log, so a failed log open still leaves them set; StopSupport
 * traces, forgets the packages through the resources and closes the log.
 */
#include "support/SupportStartup.h"

#include "platform/os/Clock.h"
#include "support/Logger.h"

namespace postern {

namespace {

constexpr const char* VersionLinePattern = "support interface %d.%d.%d";
// Maps 0..65535 onto 0..1 with the high end reachable.
constexpr float RandomScale = 1.0f / 65535.0f;

SupportResources* resources = nullptr;
platform::ModuleHandle supportModule = nullptr;
uint32_t randomSeed = 0;

} // namespace

platform::ModuleHandle SupportModule() {
    return supportModule;
}

bool StartSupport(uint32_t version, platform::ModuleHandle module, SupportConfig* config,
                  SupportResources& startResources, const char* startText) {
    if (version != InterfaceVersion)
        return false;
    supportModule = module;
    resources = &startResources;
    resources->InitModuleContext(module);
    // A null config or a nonzero logDisabled skips the log, and later trace lines are then
    // dropped.
    if (config && config->logDisabled == 0) {
        config->logOpened = 0;
        if (!OpenLog(config->logName))
            return false;
    }
    if (startText)
        LogMessage(Trace, "%s", startText);
    // Splits 0x02050303 into 2, 5 and 0x0303, tracing support interface 2.5.771.
    LogMessage(Trace, VersionLinePattern, InterfaceVersion >> 24, (InterfaceVersion >> 16) & 0xFF,
               InterfaceVersion & 0xFFFF);
    randomSeed = platform::GetTickCount();
    return true;
}

bool StopSupport(const char* endText) {
    if (endText)
        LogMessage(Trace, "%s", endText);
    if (resources)
        resources->RemoveAllPackages();
    resources = nullptr;
    CloseLog();
    return true;
}

float RandomBetween(float low, float high) {
    // Unsigned arithmetic wraps, so each step is taken modulo 2^32.
    randomSeed = randomSeed * 214013u + 2531011u;
    // The high 16 bits give r in 0..65535; r = 65535 times the scale yields high itself.
    unsigned r = randomSeed >> 16;
    long double value = static_cast<long double>(low) +
                        (static_cast<long double>(high) - low) * r * static_cast<long double>(RandomScale);
    float result = static_cast<float>(value);
    // Single-precision rounding of the scale can land a hair outside the range at the ends.
    if (low <= high)
        return result < low ? low : (result > high ? high : result);
    // With low above high the bounds swap roles and the result is clamped into [high, low].
    return result < high ? high : (result > low ? low : result);
}

} // namespace postern
