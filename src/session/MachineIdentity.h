#pragma once
// The three machine values the login message carries: the identity text (processors, first disk
// serial, first adapter address), the operating-system version code and the processor value.
#include "platform/os/SystemInfo.h"

#include <cstdint>
#include <functional>
#include <string>

namespace postern {

constexpr size_t IdentityTextLength = 47;

// Lays out the identity text: the processor count as one character ('0' + count), 12 characters of
// the processor numbers, the 12-character vendor text, the serial right-aligned in 16 characters (16
// spaces when it is longer than 16), then the first 6 characters of the adapter address (zeros
// without one). The text never holds a zero byte (it travels as a zero-terminated text): a zero byte
// (a vendor text a processor left zero, a count digit that wrapped) becomes the character '0'.
std::string BuildIdentityText(int processorCount, const platform::ProcessorReading& reading,
                              const std::string& serial, const std::string& adapterAddress);

// Computes the identity of this machine through the platform layer.
std::string ComputeIdentityText();

// The version code of the system the identity comes from, by platform id, major and minor version
// and product type (1 = workstation). Anything the table does not name is 0.
uint32_t WindowsVersionCode(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t productType);
// This system's code: Linux is none of the table's platforms, so 0.
uint32_t CurrentVersionCode();

// The processor value: a text value under the machine root of the registry, read as a number,
// times ProcessorValueFactor, low 8 bits; DefaultProcessorValue when it cannot be read.
constexpr const char* ProcessorValueKey = "Hardware\\Processor";
constexpr const char* ProcessorValueName = "Rating";
constexpr double ProcessorValueFactor = 10.0;
constexpr uint32_t DefaultProcessorValue = 44;

// Reads a text value from the machine root of the registry: (key, value name, out) → found.
using MachineTextReader = std::function<bool(const std::string&, const std::string&, std::string&)>;
// The registry store installs its reader here; without one every read fails and the processor
// value is the default.
void SetMachineTextReader(MachineTextReader reader);

uint32_t ProcessorValueFromText(const std::string& text);
uint32_t GetProcessorValue();

} // namespace postern
