#pragma once
// Generic credentials by target name, kept by the desktop's secret service. There is no fallback:
// when no service answers, a write fails and the secret is simply not remembered; it is never put
// anywhere else.
//
// The service is reached over the session bus with blocking calls. Each call here is bounded: it is
// cancelled after CredentialTimeoutMs, so the user-interface thread (the caller in this system: the
// login window's account history) never hangs on a bus or keyring that does not answer.
#include <string>
#include <string_view>

namespace postern::platform {

constexpr unsigned DefaultCredentialTimeoutMs = 3000;

// How long one call may wait for the service; tests shorten it.
void SetCredentialTimeoutMs(unsigned milliseconds);

// Stores (or replaces) the secret for the target. False, with the reason in *reason, when the
// service cannot be reached or refuses.
bool CredWrite(const std::string& target, std::string_view secret, std::string* reason = nullptr);
enum class CredentialLookup { Found, NotFound, Failed };
// The secret of the target. NotFound when the service answered that there is none; Failed (with the
// reason) when it could not be asked.
CredentialLookup CredRead(const std::string& target, std::string& secret, std::string* reason = nullptr);
// Removes the target's secret. True also when there was none.
bool CredDelete(const std::string& target, std::string* reason = nullptr);

} // namespace postern::platform
