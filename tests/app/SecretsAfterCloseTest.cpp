// What the login window leaves in memory when it goes. Every block the program frees through operator
// delete is searched, while a window closes, for the password and the ticket it held: the window's own
// copy and the account record (in the window's block), the password field's buffers (in the edit's
// block) and the copies of session events still queued for the window (the relay's blocks). Memory
// freed by other allocators (the toolkit's) is not searched. The same search covers the copy of a
// remembered password that the file worker's store task carries.
#include "accounts/AccountHistory.h"
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "common/RefusingPort.h"
#include "platform/window/Window.h"
#include "skin/SkinComboBox.h"
#include "support/SerialWorker.h"
#include "ui/core/HostFixture.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char Password[] = "Pw-7c1e9f-secret";
constexpr unsigned char Ticket[16] = {0xA5, 0x3C, 0x91, 0x0E, 0x77, 0xD2, 0x48, 0xB6,
                                      0x1F, 0xE0, 0x5A, 0x93, 0xC4, 0x2B, 0x86, 0x69};

std::atomic<bool> watching{false};
std::atomic<int> passwordBlocks{0};
std::atomic<int> ticketBlocks{0};
std::atomic<size_t> largestBlock{0};

void Inspect(const void* block, size_t size) {
    if (block == nullptr || !watching.load(std::memory_order_relaxed))
        return;
    bool found = false;
    if (memmem(block, size, Password, sizeof Password - 1) != nullptr) {
        ++passwordBlocks;
        found = true;
    }
    if (memmem(block, size, Ticket, sizeof Ticket) != nullptr) {
        ++ticketBlocks;
        found = true;
    }
    if (found && size > largestBlock.load())
        largestBlock = size;
}

void* Allocate(size_t size) {
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

// The replacements forward to malloc and free; they only look at a block before it goes. Every form
// without an alignment is replaced, so no block passes between these and the library's own; the
// aligned forms stay the library's, in pairs of their own.
void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Inspect(block, block != nullptr ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Inspect(block, block != nullptr ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete(void* block) noexcept {
    Inspect(block, block != nullptr ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    Inspect(block, block != nullptr ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete(void* block, size_t size) noexcept {
    Inspect(block, size);
    std::free(block);
}
void operator delete[](void* block, size_t size) noexcept {
    Inspect(block, size);
    std::free(block);
}

namespace {

using namespace postern;
using namespace postern::testing;

TEST_F(LibraryTest, TheWindowLeavesNoPasswordOrTicketInWhatItFrees) {
    testing_support::RefusingPort port;
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(window, nullptr);

    // The login as the window makes it: the field, then the window's copy.
    platform::SetWindowText(window->accountCombo->window(), "alice");
    window->passwordEdit->SetText(Password);
    window->selection.selectedHost = "127.0.0.1";
    window->selection.selectedPort = static_cast<int>(port.Port());
    window->ConnectSelected(0);
    ASSERT_STREQ(Password, window->password);
    window->CancelLogin();

    // A login reply fills the account record with the password and the ticket.
    LoginResultRecord reply{};
    reply.result = 0;
    std::strcpy(reply.text12, "alice");
    std::memcpy(reply.ticket, Ticket, sizeof Ticket);
    window->relay.OnLoginResult(reply);
    PumpMessages();
    ASSERT_STREQ(Password, window->accountRecord.password);
    ASSERT_EQ(0, std::memcmp(window->accountRecord.ticket, Ticket, sizeof Ticket));
    // A second one stays queued for the window: the relay holds its copy when the window goes.
    window->relay.OnLoginResult(reply);
    ASSERT_EQ(1u, window->relay.PendingCount());
    // The login emptied the field; the password is typed into it once more.
    window->passwordEdit->SetText(Password);
    ASSERT_STREQ(Password, window->passwordEdit->GetText());

    passwordBlocks = 0;
    ticketBlocks = 0;
    largestBlock = 0;
    watching = true;
    EXPECT_EQ(1, controller->Close(0));
    PumpMessages();
    watching = false;
    EXPECT_EQ(nullptr, controller->GetLoginWindow());
    EXPECT_EQ(0, passwordBlocks.load()) << "largest block holding a secret: " << largestBlock.load();
    EXPECT_EQ(0, ticketBlocks.load()) << "largest block holding a secret: " << largestBlock.load();
}

// A store that keeps no copy of its own: it only says whether it was handed the password.
class CheckingVault : public PasswordVault {
public:
    bool Store(const std::string&, const std::string& password) override {
        storedRight = password == Password;
        ++stores;
        return true;
    }
    FetchResult Fetch(const std::string&, std::string&) override { return FetchResult::Missing; }
    bool Remove(const std::string&) override { return true; }
    bool storedRight = false;
    int stores = 0;
};

TEST(QueuedStoreSecretsTest, TheStoreTaskLeavesNoPasswordInWhatItFrees) {
    CheckingVault vault;
    {
        SerialWorker worker;
        AccountHistory history(vault);
        history.SetWriteQueue([&worker](std::function<void()> task) { worker.Post(std::move(task)); });
        passwordBlocks = 0;
        largestBlock = 0;
        watching = true;
        history.AddToHistory("alice", "", true, Password, nullptr);
        worker.Flush();
        watching = false;
        EXPECT_EQ(1, vault.stores);
        EXPECT_TRUE(vault.storedRight);
        EXPECT_EQ(0, passwordBlocks.load()) << "largest block holding the password: " << largestBlock.load();
    }
}

} // namespace
