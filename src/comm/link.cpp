#include "comm/link.hpp"

#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "comm/commands.hpp"

namespace velmora {

namespace {

using namespace link_timing;

class SteadyLinkClock final : public LinkClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::microseconds d) override { std::this_thread::sleep_for(d); }
    void wait_for_wake(std::chrono::microseconds d, const platform::WakeFd* wake) override {
        platform::wait_for_wake(wake, d);
    }
};

// The link thread wants a core of its own and the scheduler's attention:
// reading the radio's bytes as they arrive and the 20 ms command pacing are
// only as good as the thread's wake-ups. Neither is essential; the console
// is told what the system granted.
constexpr int kLinkCore = 2;

void place_link_thread() {
    platform::name_current_thread("link");
    platform::write_thread_note(platform::pin_current_thread_to_core(kLinkCore));
    platform::write_thread_note(platform::raise_current_thread_priority());
}

std::string trimmed(const std::string& s) {
    constexpr const char* kSpace = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(kSpace);
    return s.substr(first, last - first + 1);
}

}  // namespace

LinkClock& steady_link_clock() {
    static SteadyLinkClock clock;
    return clock;
}

// ---------------------------------------------------------------- news

bool EventChangeFilter::is_news(const RadioEvent& event) {
    Seen* slot = nullptr;
    switch (event.kind) {
        case EventKind::ScopeData:
        case EventKind::LinkError: return true;
        case EventKind::Meter: slot = &meters_[event.sub]; break;
        default: slot = &kinds_[static_cast<size_t>(event.kind)]; break;
    }
    const Seen now{true, event.value, event.on, event.mode, event.filter};
    if (*slot == now) return false;
    const bool switched = slot->known;
    *slot = now;
    // Frequency and mode reports are of the selected VFO: after a switch,
    // the same frequency is news about the other VFO. (A first report of
    // the selection says nothing of the readings before it.)
    if (event.kind == EventKind::ActiveVfo && switched) {
        kinds_[static_cast<size_t>(EventKind::Frequency)] = Seen{};
        kinds_[static_cast<size_t>(EventKind::Mode)] = Seen{};
    }
    return true;
}

void EventChangeFilter::forget() {
    kinds_.fill(Seen{});
    meters_.fill(Seen{});
}

// ---------------------------------------------------------------- session

LinkSession::LinkSession(SessionConfig config, std::unique_ptr<platform::SerialPort> port,
                         Receiver<RadioCommand> commands, Sender<RadioCommand> bridge_commands,
                         Sender<RadioEvent> events, LinkClock& clock)
    : config_(std::move(config)),
      address_(model_info(config_.model).address),
      port_(std::move(port)),
      commands_(std::move(commands)),
      bridge_commands_(std::move(bridge_commands)),
      events_(std::move(events)),
      clock_(clock),
      parser_(config_.model),
      slow_polls_(slow_polls(config_.model)) {
    if (wake_.valid()) commands_.set_wakeup([wake = &wake_] { wake->signal(); });
}

LinkSession::~LinkSession() = default;

void LinkSession::run() {
    if (start()) {
        while (pass()) {
        }
    }
    finish();
}

bool LinkSession::start() {
    clock_.sleep_for(kSettle);
    const auto now = clock_.now();
    last_command_ = now - kCommandSpacing;
    last_receive_ = now;
    last_meter_poll_ = now;
    last_transmit_poll_ = now;
    last_slow_poll_ = now;
    power_on_ = now;

    auto [mirror_tx, mirror_rx] = make_channel<LinkNews>();
    if (!config_.proxy_port_name.empty() && config_.start_bridge) {
        auto proxy = platform::open_serial_port(config_.proxy_port_name, config_.baud_rate);
        if (proxy.is_ok()) {
            mirror_ = std::move(mirror_tx);
            ProxyOpener reopen = [path = config_.proxy_port_name, baud = config_.baud_rate] {
                return platform::open_serial_port(path, baud);
            };
            config_.start_bridge(BridgeInputs{std::move(proxy.value()), *bridge_commands_, std::move(mirror_rx),
                                              config_.stop, address_, config_.model, std::move(reopen)});
        } else {
            // The link runs on without the bridge; the console is the only
            // place this can be told.
            std::cerr << kProxyOpenErrorPrefix << proxy.error() << std::endl;
        }
    }
    // Without a bridge, nobody would ever read the mirror: keeping it would
    // pile up every event for the life of the link. And once only the GUI
    // holds a command sender, its going away ends the link.
    bridge_commands_.reset();

    return !config_.stop->load();
}

// One pass: serve what is due, then block once until the earliest of the
// radio's bytes, a new command and the next deadline. The thread thus wakes
// for work only, never on a fixed period.
bool LinkSession::pass() {
    if (serve_commands(clock_.now()) == End::Yes) return false;

    const auto now = clock_.now();
    if (grace_ && now - power_on_ >= kGrace) {
        grace_ = false;
        last_receive_ = now;
    }
    if (now - last_receive_ >= (grace_ ? kGraceWatchdog : kWatchdog)) {
        emit(RadioEvent::link_error(kRadioSilentText));
        return false;
    }
    if (!grace_) run_polls(now);

    // Asked to end: take what the radio has already sent, without waiting.
    const bool ending = config_.stop->load() || commands_.disconnected();
    const auto timeout = ending ? std::chrono::microseconds{0} : until_next_deadline(clock_.now());
    auto got = port_->read_or_wake(scratch_, timeout, &wake_);
    ++waits_;
    if (got.is_ok()) {
        frames_.append(std::span(scratch_).first(got.value()));
    } else if (got.error().kind == platform::SerialErrorKind::Timeout) {
        // Nothing arrived, told as a time-out: a quiet radio, not a lost
        // port. The wait itself has been taken.
    } else if (!grace_) {
        // While the radio boots its USB port vanishes; only after the grace
        // is a dead port news.
        emit(RadioEvent::link_error(kSerialLostPrefix + got.error().text));
        return false;
    } else {
        // The port fails at once while it is gone: wait for the deadline
        // (or a command) rather than ask it again and again.
        clock_.wait_for_wake(timeout, &wake_);
    }

    while (auto frame = frames_.next_frame()) {
        if (!civ::accept(*frame, address_)) continue;
        last_receive_ = clock_.now();
        if (stale_data_mode_report(*frame)) continue;
        auto event = civ::parse(*frame, parser_);
        if (!event) continue;
        if (event->kind == EventKind::Transmitting) transmitting_ = event->on;
        emit(std::move(*event));
    }

    if (config_.stop->load()) {
        ended_by_stop_flag_ = true;
        return false;
    }
    // Every producer gone (the GUI dropped its end without a Stop): nobody
    // can ever ask anything of this link again.
    if (commands_.disconnected()) {
        ended_by_producers_ = true;
        return false;
    }
    return true;
}

// The earliest instant at which something is due: a queued command's turn,
// a poll, the end of the grace, the watchdog.
std::chrono::microseconds LinkSession::until_next_deadline(LinkClock::time_point now) const {
    auto next = last_receive_ + (grace_ ? kGraceWatchdog : kWatchdog);
    if (grace_) {
        next = std::min(next, power_on_ + kGrace);
    } else {
        const auto& every = streaming_ ? kStreamingPolls : kPolls;
        next = std::min(next, last_meter_poll_ + every.meters);
        next = std::min(next, last_transmit_poll_ + every.transmit_state);
        if (!transmitting_) next = std::min(next, last_slow_poll_ + every.slow);
    }
    if (commands_.pending() > 0) next = std::min(next, last_command_ + kCommandSpacing);
    if (!wake_.valid()) next = std::min(next, now + kWaitWithoutWakeUp);
    // Rounded up: waking a hair early would find nothing due and wait again.
    return std::max(std::chrono::microseconds{0}, std::chrono::ceil<std::chrono::microseconds>(next - now));
}

void LinkSession::finish() {
    if (ended_by_stop_flag_) unkey_if_pending();
    // Whoever held the link is gone without a word (the program is going
    // down): the transmitter must not be left keyed.
    if (ended_by_producers_) make_safe();
    release_scope_output();
    port_.reset();
    mirror_.reset();
    events_ = Sender<RadioEvent>();
    commands_ = Receiver<RadioCommand>();
}

LinkSession::End LinkSession::serve_commands(LinkClock::time_point now) {
    if (now - last_command_ < kCommandSpacing) return End::No;
    auto cmd = commands_.try_recv();
    if (!cmd) return End::No;
    if (cmd->kind == CommandKind::Stop) return End::Yes;
    if (cmd->kind == CommandKind::Shutdown) {
        make_safe();
        return End::Yes;
    }
    serve(*cmd);
    last_command_ = clock_.now();
    return End::No;
}

void LinkSession::serve(const RadioCommand& cmd) {
    switch (cmd.kind) {
        case CommandKind::SetMode: remembered_filter_ = cmd.filter; break;
        case CommandKind::SetDataMode:
            parser_.data_mode = cmd.on;
            // The radio answers in order: a data-mode read asked before this
            // set answers with the flag the set replaces.
            if (data_mode_asked_) data_mode_answer_stale_ = true;
            break;
        case CommandKind::SetPtt: transmitting_ = cmd.on; break;
        case CommandKind::SetScope: streaming_ = cmd.on; break;
        case CommandKind::SetPower:
            if (cmd.on) {
                // The grace runs from now, before the 350 ms pause.
                power_on_ = clock_.now();
                last_receive_ = power_on_;
                grace_ = true;
            }
            break;
        default: break;
    }
    for (const auto& step : command_wire(cmd, config_.model, remembered_filter_)) {
        if (step.pause_before.count() > 0) clock_.sleep_for(step.pause_before);
        write(step.bytes, step.flush);
    }
    if (mirror_) mirror_->send(cmd);
}

namespace {
bool is_data_mode_read(civ::Cmd cmd, std::optional<uint8_t> sub) {
    return cmd == civ::Cmd::Extended && sub == civ::byte(civ::ExtendedSub::DataMode);
}
}  // namespace

void LinkSession::send_poll(const PollRequest& poll) {
    if (is_data_mode_read(poll.cmd, poll.sub)) data_mode_asked_ = true;
    write(poll_frame(poll, address_), false);
}

// A data-mode report asked before the program's last data-mode set is
// dropped: taken, it would undo the set in the parser and on screen until the
// slow table comes round to the flag again, seconds later. One answer at most
// is dropped, so a read the radio never answered costs one later reading.
bool LinkSession::stale_data_mode_report(std::span<const uint8_t> frame) {
    if (frame.size() <= civ::kOffsetSub || !is_data_mode_read(static_cast<civ::Cmd>(frame[civ::kOffsetCommand]),
                                                               frame[civ::kOffsetSub]))
        return false;
    data_mode_asked_ = false;
    return std::exchange(data_mode_answer_stale_, false);
}

void LinkSession::run_polls(LinkClock::time_point now) {
    const auto& every = streaming_ ? kStreamingPolls : kPolls;
    const bool meters_due = now - last_meter_poll_ >= every.meters;
    const bool transmit_due = now - last_transmit_poll_ >= every.transmit_state;
    // A poll whose write fails is not retried: its interval restarts anyway.
    if (meters_due) {
        const auto sub = transmitting_ ? kTransmitMeters[transmit_meter_] : kReceiveMeters[receive_meter_];
        if (transmitting_)
            transmit_meter_ = (transmit_meter_ + 1) % kTransmitMeters.size();
        else
            receive_meter_ = (receive_meter_ + 1) % kReceiveMeters.size();
        send_poll({civ::Cmd::Meter, civ::byte(sub)});
        last_meter_poll_ = now;
    }
    if (transmit_due) {
        send_poll(kTransmitStatePoll);
        last_transmit_poll_ = now;
    }
    if (!transmitting_ && now - last_slow_poll_ >= every.slow) {
        send_poll(slow_polls_[slow_index_]);
        slow_index_ = (slow_index_ + 1) % slow_polls_.size();
        last_slow_poll_ = now;
    }
}

// The GUI gets news only: a reading equal to the last one of its kind would
// change nothing it shows, cost it a wake-up, and, while it draws nothing
// for minutes, pile up in its channel. The bridge keeps every event.
void LinkSession::emit(RadioEvent event) {
    if (config_.resync && config_.resync->exchange(false)) news_.forget();
    const bool news = news_.is_news(event);
    if (mirror_) {
        if (news && events_.send(event) && config_.redraw) config_.redraw();
        mirror_->send(std::move(event));
    } else if (news && events_.send(std::move(event)) && config_.redraw) {
        config_.redraw();
    }
}

void LinkSession::write(std::span<const uint8_t> bytes, bool flush) {
    // Write failures are not reported: the watchdog notices a dead link.
    if (port_->write_all(bytes).is_ok() && flush) (void)port_->flush();
}

// Disconnect queues SetPtt off, then Stop, and sets the stop flag at once.
// When the flag ends the loop before the SetPtt off was served (a command
// went out less than 20 ms earlier), the transmitter would stay keyed with
// nobody left to release it; so it is still sent, paced like any command.
void LinkSession::unkey_if_pending() {
    std::optional<bool> last_ptt;
    bool shutdown = false;
    while (auto cmd = commands_.try_recv()) {
        if (cmd->kind == CommandKind::Shutdown) shutdown = true;
        if (cmd->kind == CommandKind::Stop) break;
        if (cmd->kind == CommandKind::SetPtt) last_ptt = cmd->on;
    }
    // The program is ending: whatever else was queued no longer matters.
    if (shutdown) {
        make_safe();
        return;
    }
    if (!last_ptt || *last_ptt) return;
    pace();
    serve(RadioCommand::with_flag(CommandKind::SetPtt, false));
    (void)port_->flush();  // the port closes right after
    last_command_ = clock_.now();
}

// Waits until the command spacing since the last command has passed.
void LinkSession::pace() {
    const auto since = clock_.now() - last_command_;
    if (since < kCommandSpacing)
        clock_.sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(kCommandSpacing - since));
}

// Transmit off, then data mode off (a message of the beacon keyer leaves
// it on, which mutes the microphone), paced like any commands and flushed:
// the port closes right after.
void LinkSession::make_safe() {
    if (made_safe_) return;
    made_safe_ = true;
    for (const auto& cmd : {RadioCommand::with_flag(CommandKind::SetPtt, false),
                            RadioCommand::with_flag(CommandKind::SetDataMode, false)}) {
        pace();
        serve(cmd);
        last_command_ = clock_.now();
    }
    (void)port_->flush();
}

// The radio streams its scope for as long as its waveform output is on,
// whoever listens: left on, it floods the next program that opens the port
// and keeps spending the radio's USB bandwidth. So the output Velmora turned
// on is turned off as the link lets go, on every way out, once the
// transmitter is safe. Only the output: the scope on the radio's own screen
// stays as the operator sees it. On a port that is already gone the write
// fails quietly.
void LinkSession::release_scope_output() {
    if (!streaming_) return;
    streaming_ = false;
    pace();
    const uint8_t off[] = {civ::kOff};
    write(civ::build_frame(address_, civ::Cmd::Scope, civ::byte(civ::ScopeSub::Output), off), true);
    last_command_ = clock_.now();
}

bool shutdown_link(const Sender<RadioCommand>& commands, Receiver<RadioEvent>& events, std::atomic<bool>& stop,
                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    commands.send(RadioCommand::plain(CommandKind::Shutdown));
    stop.store(true);
    while (!events.disconnected()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        (void)events.recv_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
    return true;
}

// ---------------------------------------------------------------- start

Result<LinkHandles> start_link(LinkConfig config) {
    auto [command_tx, command_rx] = make_channel<RadioCommand>();
    auto [event_tx, event_rx] = make_channel<RadioEvent>();
    config.stop->store(false);

    auto port = platform::open_serial_port(config.port_name, config.baud_rate);
    if (!port.is_ok()) return Result<LinkHandles>::fail(kOpenErrorPrefix + port.error());

    SessionConfig session{config.model,           config.baud_rate,
                          trimmed(config.proxy_port_name), config.stop,
                          std::move(config.redraw), std::move(config.start_bridge),
                          std::move(config.resync)};
    std::thread thread([session = std::move(session), serial = std::move(port.value()),
                        commands = std::move(command_rx), bridge_commands = command_tx,
                        events = std::move(event_tx)]() mutable {
        place_link_thread();
        LinkSession link(std::move(session), std::move(serial), std::move(commands), std::move(bridge_commands),
                         std::move(events), steady_link_clock());
        link.run();
    });
    return LinkHandles{std::move(command_tx), std::move(event_rx), LinkThread(std::move(thread))};
}

}  // namespace velmora
