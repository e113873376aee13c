// A host terminal for unit tests: typed bytes come from a script, output is captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/host_events.hpp"
#include "channels/run_end_mark.hpp"
#include "channels/text_channel.hpp"
#include "console/console.hpp"
#include "console/console_device.hpp"
#include "console/console_events.hpp"
#include "console/console_state.hpp"
#include "host/host_terminal.hpp"
#include "host/signal_flags.hpp"
#include "host/terminal_charset.hpp"
#include "keyboard/type_ahead.hpp"

namespace console_io::testing {

// The charset of the tests' terminals.
inline const TerminalCharset& utf8_terminal() {
    static const TerminalCharset charset = charset_for_codeset("UTF-8");
    return charset;
}

// What a test that looks at the screen puts behind the scripted terminal: it shows the bytes
// the terminal takes, answers them as a terminal does, and takes the window's new sizes.
class TerminalScreen {
public:
    virtual ~TerminalScreen() = default;
    // Shows the bytes; gives back what the terminal answers (a position report), if anything.
    virtual std::string show(std::string_view bytes) = 0;
    // The window has that size now.
    virtual void resized(WindowSize size) = 0;
    // The program was stopped from outside and goes on; meanwhile the shell wrote those bytes.
    virtual void continued(std::string_view written_meanwhile) = 0;
    // The console waits for a key with no time limit: it has brought the terminal up to date.
    virtual void console_waits() {}
};

// Thrown when the console would wait for a key that the script does not hold, so that a
// test fails instead of hanging.
struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the console waits for a key the script does not hold") {}
};

// Thrown when the console waits again and again for input that waits already and never takes
// it: on the terminal's clock, which stands still then, it would never end.
struct InputNeverTaken : std::runtime_error {
    InputNeverTaken() : std::runtime_error("the console waits for input that waits, and takes none") {}
};

class ScriptedTerminal final : public HostTerminal {
public:
    void type(std::string_view bytes) {
        for (char byte : bytes) input_.push_back(static_cast<std::uint8_t>(byte));
    }
    // A signal wakes the wait here: the bytes typed after it are not there yet while the wait
    // ends, and come at the next one.
    void interrupt() {
        input_.push_back(interrupt_marker);
        signals_.push_back(Signal{});
    }
    // The same signal as a new window size announces it (SIGWINCH): the size is the window's
    // from that wait on.
    void interrupt_with_resize(int columns, int rows) {
        input_.push_back(interrupt_marker);
        signals_.push_back(Signal{WindowSize{columns, rows}, false});
    }
    // The same signal as a stop request announces it (SIGTERM).
    void interrupt_with_stop_request() {
        input_.push_back(interrupt_marker);
        signals_.push_back(Signal{std::nullopt, true});
    }
    // The signal of a continue after a stop from outside (SIGCONT): meanwhile the shell wrote
    // those bytes to the terminal, and the window may have taken a new size.
    void interrupt_with_continue(std::string_view written_meanwhile, std::optional<WindowSize> size = std::nullopt) {
        input_.push_back(interrupt_marker);
        signals_.push_back(Signal{size, false, std::string(written_meanwhile)});
    }
    // Nothing comes for as long as the next wait lasts: it runs out its time.
    void pause() { input_.push_back(pause_marker); }
    // A signal that asks for nothing wakes the wait that long after the wait begins, on the
    // terminal's clock; a wait whose time runs out first leaves it, for the time left, to the
    // next wait.
    void interrupt_after(std::chrono::milliseconds time) {
        input_.push_back(timed_interrupt_marker);
        interrupt_times_.push_back(time);
    }
    std::size_t bytes_left() const { return input_.size(); }
    // How often the console has called on the terminal's input and output: each call is a
    // system call of the real terminal (a write, one or more).
    struct Calls {
        int waits = 0;        // wait_for_input (poll)
        int reads = 0;        // take_input_byte (read)
        int looks = 0;        // input_waiting (poll without waiting)
        int queue_looks = 0;  // input_queued (ioctl)
        int writes = 0;       // write_output (write)
    };
    const Calls& calls() const { return calls_; }
    // Everything the terminal has taken (and what the shell wrote to it while the program was
    // stopped).
    const std::string& output() const { return output_; }
    // What the terminal had taken by that time on its clock.
    std::string output_by(Clock::time_point time) const {
        std::size_t taken = 0;
        for (const TakenBy& write : taken_by_) {
            if (write.time > time) break;
            taken = write.size;
        }
        return output_.substr(0, taken);
    }
    // From now on the bytes the terminal takes go to that screen too, and what it answers is
    // typed before the rest of the script, as it comes at once.
    void show_on(TerminalScreen* screen) { screen_ = screen; }
    void clear_output() {
        output_.clear();
        taken_by_.clear();
    }
    // A slow terminal: it takes at most that many bytes, and as many again after each wait
    // for room; with `at_first`, that many before the first wait (a buffer that a write fills
    // at once). Without a limit it takes everything at once.
    void take_at_most(std::optional<std::size_t> bytes_per_wait, std::optional<std::size_t> at_first = std::nullopt) {
        room_per_wait_ = bytes_per_wait;
        room_ = at_first.value_or(bytes_per_wait.value_or(0));
    }
    int output_waits() const { return output_waits_; }
    // The next write is taken but for its last byte, as a terminal may take it.
    void take_all_but_the_last_byte_once() { short_by_one_ = true; }
    // Every wait for room lasts that long on the terminal's clock.
    void wait_for_room_lasts(std::chrono::milliseconds time) { room_wait_ = time; }
    // At that many waits for room, the break key is pressed: the wait ends as a signal ends it.
    void break_at_output_wait(int wait) { break_at_wait_ = wait; }
    void set_window_size(int columns, int rows) {
        window_ = {columns, rows};
        if (screen_ != nullptr) screen_->resized(window_);
    }
    // The terminal's clock stands still but for this and for waits that run out their time.
    void advance(std::chrono::milliseconds time) { now_ += time; }
    // What happens while the program is suspended, once it has put the terminal's own settings
    // back and stopped (a shell writes its lines); the program goes on when it returns.
    void while_suspended(std::function<void()> action) { while_suspended_ = std::move(action); }

    Clock::time_point now() override { return now_; }
    InputState wait_for_input(int timeout_ms) override {
        ++calls_.waits;
        if (timeout_ms < 0 && screen_ != nullptr) screen_->console_waits();
        if (!input_.empty() && input_.front() == interrupt_marker) {
            input_.pop_front();
            const Signal signal = signals_.front();
            signals_.pop_front();
            if (signal.resize) {
                window_ = *signal.resize;
                if (screen_ != nullptr) screen_->resized(window_);
                if (!signal.continued) detail::resized = 1;
                detail::host_event_pending = 1;
            }
            if (signal.continued) {
                output_.append(*signal.continued);
                if (screen_ != nullptr) screen_->continued(*signal.continued);
                detail::continued = 1;
                detail::host_event_pending = 1;
            }
            if (signal.stop_request) {
                detail::stop_requested = 1;
                detail::host_event_pending = 1;
            }
            return InputState::interrupted;
        }
        if (!input_.empty() && input_.front() == timed_interrupt_marker) {
            std::chrono::milliseconds& left = interrupt_times_.front();
            if (timeout_ms >= 0 && std::chrono::milliseconds(timeout_ms) < left) {
                now_ += std::chrono::milliseconds(timeout_ms);
                left -= std::chrono::milliseconds(timeout_ms);
                return InputState::timeout;
            }
            now_ += left;
            input_.pop_front();
            interrupt_times_.pop_front();
            return InputState::interrupted;
        }
        const bool pausing = !input_.empty() && input_.front() == pause_marker;
        if (!input_.empty() && !pausing) {
            if (++ready_untaken_ > ready_untaken_limit) throw InputNeverTaken{};
            return InputState::ready;
        }
        if (timeout_ms < 0) throw ScriptExhausted{};
        if (pausing) input_.pop_front();
        now_ += std::chrono::milliseconds(timeout_ms);
        return InputState::timeout;
    }
    std::optional<std::uint8_t> take_input_byte() override {
        ++calls_.reads;
        if (!byte_waits()) return std::nullopt;
        auto byte = static_cast<std::uint8_t>(input_.front());
        input_.pop_front();
        ready_untaken_ = 0;
        return byte;
    }
    bool input_waiting() override {
        ++calls_.looks;
        return byte_waits();
    }
    int input_queued() override {
        ++calls_.queue_looks;
        return static_cast<int>(std::find_if(input_.begin(), input_.end(), [](int item) { return item < 0; }) -
                                input_.begin());
    }
    void discard_input() override {
        input_.clear();
        signals_.clear();
        interrupt_times_.clear();
        ready_untaken_ = 0;
    }
    std::size_t write_output(std::string_view bytes) override {
        ++calls_.writes;
        std::size_t taken = room_per_wait_ ? std::min(room_, bytes.size()) : bytes.size();
        if (short_by_one_ && taken > 0) {
            short_by_one_ = false;
            taken = bytes.size() - 1;
        }
        if (room_per_wait_) room_ -= taken;
        output_.append(bytes.substr(0, taken));
        if (taken > 0) taken_by_.push_back(TakenBy{now_, output_.size()});
        if (screen_ != nullptr) {
            const std::string answer = screen_->show(bytes.substr(0, taken));
            for (auto byte = answer.rbegin(); byte != answer.rend(); ++byte)
                input_.push_front(static_cast<std::uint8_t>(*byte));
        }
        return taken;
    }
    OutputState wait_for_output_room(int, bool) override {
        now_ += room_wait_;
        if (++output_waits_ == break_at_wait_) {
            detail::break_pending = 1;
            return OutputState::interrupted;
        }
        if (room_per_wait_) room_ = *room_per_wait_;
        return OutputState::room;
    }
    WindowSize window_size() override { return window_; }
    std::uint8_t erase_character() const override { return 127; }
    void suspend() override {
        if (while_suspended_) while_suspended_();
    }
    void enter_program_mode() override {}

private:
    static constexpr int interrupt_marker = -1;
    static constexpr int pause_marker = -2;
    static constexpr int timed_interrupt_marker = -3;
    // Far more waits in a row that find input waiting than any keystroke or answer needs.
    static constexpr int ready_untaken_limit = 1000;
    bool byte_waits() const { return !input_.empty() && input_.front() >= 0; }
    // What each interrupt marker's signal announces.
    struct Signal {
        std::optional<WindowSize> resize;
        bool stop_request = false;
        // A continue, and what the shell wrote meanwhile.
        std::optional<std::string> continued = std::nullopt;
    };
    std::deque<int> input_;
    std::deque<Signal> signals_;
    std::deque<std::chrono::milliseconds> interrupt_times_;
    std::string output_;
    // The size of the output after each write that took bytes, and the time of that write.
    struct TakenBy {
        Clock::time_point time;
        std::size_t size;
    };
    std::vector<TakenBy> taken_by_;
    std::optional<std::size_t> room_per_wait_;
    std::size_t room_ = 0;
    int output_waits_ = 0;
    int break_at_wait_ = 0;
    WindowSize window_{80, 25};
    Clock::time_point now_{};
    bool short_by_one_ = false;
    std::chrono::milliseconds room_wait_{0};
    std::function<void()> while_suspended_;
    Calls calls_;
    int ready_untaken_ = 0;
    TerminalScreen* screen_ = nullptr;
};

// A run's console on a scripted 80 by 25 terminal, cleared; at the end the console is gone
// and the run's state as a new run begins, for the tests that use no console.
class ScriptedConsole : public ::testing::Test {
protected:
    void SetUp() override {
        detail::attach_console(terminal, 80, 25, utf8_terminal());
        clear_screen();
    }
    void TearDown() override {
        detail::detach_console();
        detail::start_run_state();
    }

    // The screen row r as text, trailing blanks removed, once the terminal shows the model.
    static std::string screen_row(int r) {
        detail::update_view();
        const ScreenModel& screen = detail::console_screen();
        std::string text;
        for (int c = 0; c < screen.width(); ++c) text.push_back(static_cast<char>(screen.row(r)[c].byte));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // The next byte of the type-ahead, the own first, taken out of it; nothing when none waits.
    static std::optional<detail::TypedByte> take_typed_byte() {
        detail::TypeAhead& typed = detail::console().type_ahead;
        if (typed.size() == 0 && !typed.read_terminal_byte()) return std::nullopt;
        const detail::TypedByte byte = typed[0];
        typed.remove(0);
        return byte;
    }

    ScriptedTerminal terminal;
};

}  // namespace console_io::testing
