// The rigctld text protocol against a snapshot: answers in the plain and the
// extended forms, the sets it hands over, the error numbers, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rigctl/rig_protocol.hpp"

namespace velmora {
namespace {

// Builds the snapshot that every protocol case reads unless a test passes its own copy. VFO A is
// active on 14.074 MHz, and VFO B sits on 7.040 MHz. Split is on and the radio is receiving. The
// answers below read each VFO's third member as the filter and its fourth as the data flag: A
// gives PKTUSB with 2400, and B gives CW with 250.
RigSnapshot sample_rig() {
    RigSnapshot rig;
    rig.connected = true;
    rig.model = RadioModel::Ic7300;
    rig.vfo.active = Vfo::A;
    rig.vfo.a = {14'074'000, Mode::Usb, 2, true};
    rig.vfo.b = {7'040'000, Mode::Cw, 3, false};
    rig.split = true;
    rig.transmitting = false;
    // Levels are held as raw bytes and read back scaled by 255, so 51 answers 0.200000.
    rig.levels[static_cast<size_t>(RigLevel::Af)] = 51;        // 0.2
    // Hamlib reports strength in dB relative to S9, which is why "l STRENGTH" answers 0 for this
    // raw value.
    rig.levels[static_cast<size_t>(RigLevel::Strength)] = 120;  // S9
    rig.levels[static_cast<size_t>(RigLevel::Swr)] = 60;        // 2.0
    rig.funcs[static_cast<size_t>(RigFunc::Nr)] = true;
    return rig;
}

// Runs one line through dispatch_line and insists it is a read, with no request handed over. The
// default argument builds a fresh sample on each call, so a test that changed its own snapshot has
// to pass it in.
std::string answer(std::string_view line, const RigSnapshot& rig = sample_rig()) {
    const RigReply r = dispatch_line(line, rig);
    EXPECT_FALSE(r.request) << line;
    return r.text;
}

// The expected text is compared whole, and every line end counts.
struct ReadCase {
    const char* line;
    const char* expected;
};

// Each one-letter command and its backslash long name must give the same answer. Blanks around the
// command and a trailing carriage return are ignored. "\get_vfo_info VFOB" answers B's frequency,
// mode and passband, followed by two further values.
TEST(RigProtocol, ReadsInShortAndLongForms) {
    const std::vector<ReadCase> cases = {
        {"f", "14074000\n"},
        {"\\get_freq", "14074000\n"},
        {"m", "PKTUSB\n2400\n"},
        {"\\get_mode", "PKTUSB\n2400\n"},
        {"v", "VFOA\n"},
        {"\\get_vfo", "VFOA\n"},
        {"t", "0\n"},
        {"\\get_ptt", "0\n"},
        {"s", "1\nVFOB\n"},
        {"\\get_split_vfo", "1\nVFOB\n"},
        {"i", "7040000\n"},
        {"\\get_split_freq", "7040000\n"},
        {"x", "CW\n250\n"},
        {"\\get_split_mode", "CW\n250\n"},
        {"l AF", "0.200000\n"},
        {"\\get_level AF", "0.200000\n"},
        {"l STRENGTH", "0\n"},
        {"l SWR", "2.000000\n"},
        {"u NR", "1\n"},
        {"\\get_func NB", "0\n"},
        {"\\chk_vfo", "0\n"},
        {"\\get_powerstat", "1\n"},
        {"\\get_lock_mode", "0\n"},
        {"\\get_vfo_info VFOB", "7040000\nCW\n250\n1\n0\n"},
        {"  f  ", "14074000\n"},
        {"f\r", "14074000\n"},
    };
    // Streaming the line into the failure message makes a failing case name itself.
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
}

// The prefix character picks the separator between records: "+" uses a line end, and ";", "|" and
// "," use themselves. Every record set ends with its RPRT line and one final line end. "+\chk_vfo"
// is the exception, answering a single line with no RPRT. A blank after the prefix is allowed.
TEST(RigProtocol, ExtendedFormsWithEachSeparator) {
    const std::vector<ReadCase> cases = {
        {"+f", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        {"+\\get_freq", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
        {";f", "get_freq:;Frequency: 14074000;RPRT 0\n"},
        {"|f", "get_freq:|Frequency: 14074000|RPRT 0\n"},
        {",f", "get_freq:,Frequency: 14074000,RPRT 0\n"},
        {"+m", "get_mode:\nMode: PKTUSB\nPassband: 2400\nRPRT 0\n"},
        {";s", "get_split_vfo:;Split: 1;TX VFO: VFOB;RPRT 0\n"},
        {"+v", "get_vfo:\nVFO: VFOA\nRPRT 0\n"},
        {"+t", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {"+i", "get_split_freq:\nTX Frequency: 7040000\nRPRT 0\n"},
        {"+x", "get_split_mode:\nTX Mode: CW\nTX Passband: 250\nRPRT 0\n"},
        {"+l AF", "get_level: AF\n0.200000\nRPRT 0\n"},
        {";l STRENGTH", "get_level: STRENGTH;0;RPRT 0\n"},
        {"+u NR", "get_func: NR\n1\nRPRT 0\n"},
        {"+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {"+\\chk_vfo", "ChkVFO: 0\n"},
        {"+ f", "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
}

// done is the text that finish_reply must produce once the interface has accepted the request.
struct SetCase {
    const char* line;
    RigRequest request;
    const char* done;  // the answer once applied
};

// Sets the kind, then lets the lambda fill in the rest. Fields the lambda leaves alone keep
// RigRequest's defaults, and the equality check in the loop below requires those defaults too.
RigRequest request(RigRequestKind kind, auto fill) {
    RigRequest r;
    r.kind = kind;
    fill(r);
    return r;
}

TEST(RigProtocol, SetsBecomeRequestsAnsweredOnceApplied) {
    using K = RigRequestKind;
    const std::vector<SetCase> cases = {
        {"F 7074000", request(K::SetFrequency, [](RigRequest& r) { r.vfo = Vfo::A; r.hz = 7'074'000; }), "RPRT 0\n"},
        {"\\set_freq 7074000.000000",
         request(K::SetFrequency, [](RigRequest& r) { r.vfo = Vfo::A; r.hz = 7'074'000; }), "RPRT 0\n"},
        {"+F 7074000", request(K::SetFrequency, [](RigRequest& r) { r.vfo = Vfo::A; r.hz = 7'074'000; }),
         "set_freq: 7074000\nRPRT 0\n"},
        {"I 7075000", request(K::SetFrequency, [](RigRequest& r) { r.vfo = Vfo::B; r.hz = 7'075'000; }), "RPRT 0\n"},
        {"\\set_split_freq 7075000",
         request(K::SetFrequency, [](RigRequest& r) { r.vfo = Vfo::B; r.hz = 7'075'000; }), "RPRT 0\n"},
        {"M PKTUSB 3000",
         request(K::SetMode, [](RigRequest& r) { r.vfo = Vfo::A; r.mode = Mode::Usb; r.data = true; r.filter = 1; }),
         "RPRT 0\n"},
        {"M CW 0", request(K::SetMode, [](RigRequest& r) { r.vfo = Vfo::A; r.mode = Mode::Cw; r.filter = 0; }),
         "RPRT 0\n"},
        {";M LSB -1", request(K::SetMode, [](RigRequest& r) { r.vfo = Vfo::A; r.mode = Mode::Lsb; r.filter = 0; }),
         "set_mode: LSB -1;RPRT 0\n"},
        {"X FM 7000", request(K::SetMode, [](RigRequest& r) { r.vfo = Vfo::B; r.mode = Mode::Fm; r.filter = 3; }),
         "RPRT 0\n"},
        {"\\set_split_mode PKTLSB 2400",
         request(K::SetMode, [](RigRequest& r) { r.vfo = Vfo::B; r.mode = Mode::Lsb; r.data = true; r.filter = 2; }),
         "RPRT 0\n"},
        {"V VFOB", request(K::SelectVfo, [](RigRequest& r) { r.vfo = Vfo::B; }), "RPRT 0\n"},
        {"\\set_vfo Main", request(K::SelectVfo, [](RigRequest& r) { r.vfo = Vfo::A; }), "RPRT 0\n"},
        {"T 1", request(K::SetPtt, [](RigRequest& r) { r.on = true; }), "RPRT 0\n"},
        {"\\set_ptt 3", request(K::SetPtt, [](RigRequest& r) { r.on = true; }), "RPRT 0\n"},
        {"T 0", request(K::SetPtt, [](RigRequest& r) { r.on = false; }), "RPRT 0\n"},
        {"S 1 VFOB", request(K::SetSplit, [](RigRequest& r) { r.on = true; r.vfo = Vfo::B; }), "RPRT 0\n"},
        {"\\set_split_vfo 0 VFOA", request(K::SetSplit, [](RigRequest& r) { r.on = false; }), "RPRT 0\n"},
        {"L AF 0.5", request(K::SetLevel, [](RigRequest& r) { r.level = RigLevel::Af; r.value = 128; }), "RPRT 0\n"},
        {"\\set_level MONITOR_GAIN 1",
         request(K::SetLevel, [](RigRequest& r) { r.level = RigLevel::MonitorGain; r.value = 255; }), "RPRT 0\n"},
        {"+L RFPOWER 0", request(K::SetLevel, [](RigRequest& r) { r.level = RigLevel::RfPower; r.value = 0; }),
         "set_level: RFPOWER 0\nRPRT 0\n"},
        {"U TUNER 1", request(K::SetFunc, [](RigRequest& r) { r.func = RigFunc::Tuner; r.on = true; }), "RPRT 0\n"},
        {"\\set_func NB 0", request(K::SetFunc, [](RigRequest& r) { r.func = RigFunc::Nb; r.on = false; }),
         "RPRT 0\n"},
    };
    // A set comes back as a request with empty text. Its answer only exists once finish_reply adds
    // the interface's code, in the line's own form: an extended set echoes its name and arguments.
    for (const auto& c : cases) {
        const RigReply r = dispatch_line(c.line, sample_rig());
        ASSERT_TRUE(r.request) << c.line << " answered " << r.text;
        EXPECT_EQ(*r.request, c.request) << c.line;
        EXPECT_TRUE(r.text.empty()) << c.line;
        EXPECT_EQ(finish_reply(r, rig_error::kOk), c.done) << c.line;
    }
    // A refusal carries the interface's code, in the same form.
    EXPECT_EQ(finish_reply(dispatch_line("+T 1", sample_rig()), rig_error::kRejected), "set_ptt: 1\nRPRT -9\n");
    // The plain form is just the RPRT line, and kRejected renders as -9.
    EXPECT_EQ(finish_reply(dispatch_line("T 1", sample_rig()), rig_error::kRejected), "RPRT -9\n");
}

// Hamlib's client reads the split frequency by selecting the transmitting
// VFO for a moment: the VFO it named stays the transmitting one meanwhile.
TEST(RigProtocol, SplitKeepsTheTransmittingVfoTheClientNamed) {
    // The named transmitting VFO is also the selected one here. Even so, "i" reads B and "s" names
    // B, rather than treating the unselected VFO as the transmitter.
    RigSnapshot rig = sample_rig();
    rig.split_tx = Vfo::B;
    rig.vfo.active = Vfo::B;
    EXPECT_EQ(answer("i", rig), "7040000\n");
    EXPECT_EQ(answer("s", rig), "1\nVFOB\n");
    const RigReply set = dispatch_line("I 7041000", rig);
    ASSERT_TRUE(set.request);
    // The set follows the same rule and targets B.
    EXPECT_EQ(set.request->vfo, Vfo::B);
    // Without a named VFO, or once split is off, it is the one not selected.
    rig.split_tx.reset();
    // With no named VFO, the transmitter is the one not selected: B is active, so A's 14.074 MHz
    // is read.
    EXPECT_EQ(answer("i", rig), "14074000\n");
    rig.split_tx = Vfo::B;
    // With split off, the named VFO is no longer used for the transmit mode, and "x" reads A, the
    // VFO not selected. "s" still reports B as the transmit VFO, alongside split 0.
    rig.split = false;
    EXPECT_EQ(answer("x", rig), "PKTUSB\n2400\n");
    EXPECT_EQ(answer("s", rig), "0\nVFOB\n");
}

// Scripts written for rigctld put several commands on a line, and its
// reading of a line is what they rely on.
TEST(RigProtocol, ALineHoldsSeveralCommandsAsRigctldReadsThem) {
    // Each command takes as many words as it has arguments, and an argument-free letter may abut
    // the next command. A prefix belongs only to the first command. A missing argument yields the
    // bare command, to be answered as invalid. An unknown token ends the split, so the rest of the
    // line is never run.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"fm", {"f", "m"}},
        {"f m", {"f", "m"}},
        {"F 7074000 m", {"F 7074000", "m"}},
        {"F 7074000 M USB 2400 f", {"F 7074000", "M USB 2400", "f"}},
        {"V VFOB F 14076000 V VFOA", {"V VFOB", "F 14076000", "V VFOA"}},
        {"+fm", {"+f", "m"}},  // the prefix is the first command's
        {"+ f v", {"+f", "v"}},
        {"\\get_freq \\get_mode", {"\\get_freq", "\\get_mode"}},
        {"S 1 TX s", {"S 1 TX", "s"}},
        {"L ? f", {"L ?", "f"}},
        {"F", {"F"}},               // its argument missing: invalid, not waited for
        {"zz f", {"zz"}},           // unknown: answered once, the rest of the line dropped
        {"", {}},
    };
    // The expected list is compared whole, so the order of the commands matters.
    for (const auto& [line, commands] : cases) EXPECT_EQ(split_commands(line), commands) << line;
    // Answers come in order, each in its own form.
    EXPECT_EQ(answer("f", sample_rig()) + answer("m", sample_rig()), "14074000\nPKTUSB\n2400\n");
    // The unknown command is dispatched alone and answers "not implemented" just once.
    EXPECT_EQ(dispatch_line(split_commands("zz f")[0], sample_rig()).text, "RPRT -4\n");
}

// ready_commands returns only what can be answered before a line end arrives: argument-free
// one-letter commands, possibly several run together.
TEST(RigProtocol, ShortCommandsWithoutArgumentsNeedNoLineEnd) {
    EXPECT_EQ(ready_commands("f"), std::vector<std::string>{"f"});
    EXPECT_EQ(ready_commands("fm"), (std::vector<std::string>{"f", "m"}));
    EXPECT_EQ(ready_commands("+v"), std::vector<std::string>{"+v"});
    // A command that takes arguments, a long name, a prefix alone or noise
    // waits for its line end.
    for (std::string_view partial : {"F 7074000", "f F 7074000", "\\get_freq", "+", "  ", "", "zz", "T"})
        EXPECT_TRUE(ready_commands(partial).empty()) << partial;

    // next hands out only finished lines, so a bare "f" waits there. take_ready then takes it and
    // leaves the buffer empty.
    RigLineBuffer b;
    b.append("f");
    EXPECT_FALSE(b.next());
    EXPECT_EQ(b.take_ready(), std::optional<std::string>("f"));
    EXPECT_EQ(b.size(), 0u);
    b.append("\n");  // the line end that follows later is an empty line
    // The line end that arrives afterwards comes out as an empty line. The server answers nothing
    // for it.
    EXPECT_EQ(b.next()->text, "");
    b.append("F 70");
    // "F 70" may still grow its argument, so it is neither ready nor taken, and all four bytes
    // stay buffered.
    EXPECT_FALSE(b.take_ready());
    EXPECT_EQ(b.size(), 4u);
}

// "S 1 TX": split on, transmitting on the VFO that is not receiving.
TEST(RigProtocol, SplitOnWithTxNamesTheOtherVfo) {
    // "TX" is resolved against the selected VFO, so it is checked with each VFO selected in turn.
    RigSnapshot rig = sample_rig();
    for (Vfo active : {Vfo::A, Vfo::B}) {
        rig.vfo.active = active;
        const RigReply r = dispatch_line("S 1 TX", rig);
        ASSERT_TRUE(r.request) << r.text;
        EXPECT_EQ(r.request->kind, RigRequestKind::SetSplit);
        EXPECT_TRUE(r.request->on);
        EXPECT_EQ(r.request->vfo, DualVfo::other(active));
    }
    rig.vfo.active = Vfo::A;
    // Naming the receiving VFO as the transmitter is invalid.
    EXPECT_EQ(dispatch_line("S 1 VFOA", rig).text, "RPRT -1\n");  // transmitting where it receives
    // With split off, "TX" is accepted and only on=false matters.
    const RigReply off = dispatch_line("S 0 TX", rig);
    ASSERT_TRUE(off.request);
    EXPECT_FALSE(off.request->on);
}

// Three error codes are pinned. -4 means the command is unknown. -11 means the name is known to
// Hamlib but not offered. -1 means the arguments are bad. Frequencies must be plain non-negative
// decimals inside the model's range, with no exponent, no overflow and no extra word. Settable
// levels must lie in 0..1 and be written without an exponent, and NaN is rejected. Meters cannot
// be set. An extended error still echoes the command and its arguments.
TEST(RigProtocol, ErrorNumbers) {
    const std::vector<ReadCase> cases = {
        // Unknown commands: not implemented.
        {"y", "RPRT -4\n"},
        {"\\get_foo", "RPRT -4\n"},
        {"ff", "RPRT -4\n"},
        {"\\", "RPRT -4\n"},
        {"\x01\xff\x7f", "RPRT -4\n"},
        // Known to Hamlib, not offered: not available.
        {"l KEYSPD", "RPRT -11\n"},
        {"u VOX", "RPRT -11\n"},
        {"+l PREAMP", "get_level: PREAMP\nRPRT -11\n"},
        // Invalid arguments.
        {"l BOGUS", "RPRT -1\n"},
        {"F", "RPRT -1\n"},
        {"F abc", "RPRT -1\n"},
        {"F -5", "RPRT -1\n"},
        {"F 1e6", "RPRT -1\n"},
        {"F 7074000 VFOA", "RPRT -1\n"},
        {"F 99999999999999999999999", "RPRT -1\n"},
        {"F 10", "RPRT -1\n"},          // below the radio's range
        {"F 144000000", "RPRT -1\n"},   // above an HF radio's range
        {"M RTTY 0", "RPRT -1\n"},
        {"M USB", "RPRT -1\n"},
        {"M USB -7", "RPRT -1\n"},
        {"V VFOC", "RPRT -1\n"},
        {"T 4", "RPRT -1\n"},
        {"S 2 VFOB", "RPRT -1\n"},
        {"S 1 VFOA", "RPRT -1\n"},  // split cannot transmit on the receiving VFO
        {"L AF 1.5", "RPRT -1\n"},
        {"L AF -0.1", "RPRT -1\n"},
        {"L AF nan", "RPRT -1\n"},
        {"L AF 1e-3", "RPRT -1\n"},
        {"L STRENGTH 0.5", "RPRT -1\n"},  // a meter
        {"U NB 2", "RPRT -1\n"},
        {"+F abc", "set_freq: abc\nRPRT -1\n"},
        {"+", "RPRT -1\n"},
        {"\\get_vfo_info VFOZ", "RPRT -1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
    // Empty and all-blank lines produce no text at all.
    EXPECT_EQ(answer(""), "");
    EXPECT_EQ(answer(" \t "), "");
}

// Without a radio, every read and set answers -6, and the extended form keeps its header line. The
// handshake commands still answer fixed values.
TEST(RigProtocol, WithoutRadioReadsAndSetsAnswerTheCommunicationError) {
    RigSnapshot rig = sample_rig();
    rig.connected = false;
    for (const char* line : {"f", "m", "v", "t", "s", "i", "x", "l AF", "u NB", "F 7074000", "M USB 0", "V VFOB",
                             "T 1", "S 1 VFOB", "I 7074000", "X USB 0", "L AF 0.5", "U NB 1",
                             "\\get_vfo_info VFOA"})
        EXPECT_EQ(answer(line, rig), "RPRT -6\n") << line;
    EXPECT_EQ(answer("+f", rig), "get_freq:\nRPRT -6\n");
    // The client's opening handshake still goes through.
    EXPECT_EQ(answer("\\chk_vfo", rig), "0\n");
    EXPECT_EQ(answer("\\get_powerstat", rig), "1\n");
    EXPECT_EQ(answer("\\get_lock_mode", rig), "0\n");
    const std::string state = answer("\\dump_state", rig);
    // Only the opening lines and the closing "done" are checked here.
    EXPECT_EQ(state.substr(0, 6), "1\n2\n0\n");
    EXPECT_TRUE(state.ends_with("done\n"));
    // Bad input stays invalid rather than a link error.
    EXPECT_EQ(answer("F abc", rig), "RPRT -1\n");
}

// Substring searches pin the model's frequency range line and the offered sets without fixing the
// lines around them.
TEST(RigProtocol, DumpStateStatesTheModelRangeAndWhatIsOffered) {
    RigSnapshot rig = sample_rig();
    rig.model = RadioModel::Ic9700;
    const std::string state = answer("\\dump_state", rig);
    EXPECT_NE(state.find("\n30000.000000 1300000000.000000 0x1c2f -1 -1 0x3 0x1\n0 0 0 0 0 0 0\n"), std::string::npos)
        << state;
    // Functions NB, NR, TUNER; levels readable, then settable.
    EXPECT_NE(state.find("\n0x40000202\n0x40000202\n0x6370013138\n0x6000013138\n0x0\n0x0\n"), std::string::npos)
        << state;
    // The extended dump_state is the plain text, unchanged, wrapped in its header and "RPRT 0".
    EXPECT_EQ(answer("+\\dump_state", rig), "dump_state:\n" + state + "RPRT 0\n");
}

// Each quit spelling answers "RPRT 0" and sets close. The server test shows that nothing after it
// on the connection is answered.
TEST(RigProtocol, QuitClosesAfterItsAnswer) {
    for (const char* line : {"q", "Q", "\\quit"}) {
        const RigReply r = dispatch_line(line, sample_rig());
        EXPECT_TRUE(r.close) << line;
        EXPECT_EQ(r.text, "RPRT 0\n");
    }
}

// Every name, the last one included, is followed by a blank, and a list ends with "RPRT 0" even in
// the plain form. "L ?" leaves out the meters because they cannot be set.
TEST(RigProtocol, ListsOfNames) {
    EXPECT_EQ(answer("l ?"), "AF RF SQL RFPOWER MICGAIN COMP NB NR MONITOR_GAIN STRENGTH SWR ALC RFPOWER_METER COMP_METER \nRPRT 0\n");
    EXPECT_EQ(answer("L ?"), "AF RF SQL RFPOWER MICGAIN COMP NB NR MONITOR_GAIN \nRPRT 0\n");
    EXPECT_EQ(answer("u ?"), "NB NR TUNER \nRPRT 0\n");
    EXPECT_EQ(answer("M ?"), "AM CW USB LSB FM PKTLSB PKTUSB PKTFM \nRPRT 0\n");
}

// The lambda writes a raw value into the copy and reads it back by name. These points pin the
// scales: strength 0 gives -54, 60 gives -27 and 241 gives 60. ALC 255 and RF power meter 213 each
// read 1.0, and compression meter 210 reads 25.5.
TEST(RigProtocol, MetersInHamlibUnits) {
    RigSnapshot rig = sample_rig();
    const auto level = [&](RigLevel l, uint8_t raw, const char* name) {
        rig.levels[static_cast<size_t>(l)] = raw;
        return answer(std::string("l ") + name, rig);
    };
    EXPECT_EQ(level(RigLevel::Strength, 0, "STRENGTH"), "-54\n");
    EXPECT_EQ(level(RigLevel::Strength, 60, "STRENGTH"), "-27\n");
    EXPECT_EQ(level(RigLevel::Strength, 241, "STRENGTH"), "60\n");
    EXPECT_EQ(level(RigLevel::Swr, 0, "SWR"), "1.000000\n");
    EXPECT_EQ(level(RigLevel::Alc, 255, "ALC"), "1.000000\n");
    EXPECT_EQ(level(RigLevel::RfPowerMeter, 213, "RFPOWER_METER"), "1.000000\n");
    EXPECT_EQ(level(RigLevel::CompMeter, 210, "COMP_METER"), "25.500000\n");
    EXPECT_EQ(level(RigLevel::Rf, 255, "RF"), "1.000000\n");
}

// A filter outside 1..3 is clamped, so USB 0 reads as filter 1 (3000) and 9 as filter 3 (1800).
// filter_for_passband picks the nearest filter: 1 Hz on CW gets the narrowest, 3, and 100 kHz on
// AM the widest, 1.
TEST(RigProtocol, PassbandsAndFilters) {
    EXPECT_EQ(passband_of(Mode::Usb, 1), 3000u);
    EXPECT_EQ(passband_of(Mode::Fm, 3), 7000u);
    EXPECT_EQ(passband_of(Mode::Usb, 0), 3000u);  // a filter outside 1..3 reads as the nearest
    EXPECT_EQ(passband_of(Mode::Usb, 9), 1800u);
    EXPECT_EQ(filter_for_passband(Mode::Cw, 500), 2);
    EXPECT_EQ(filter_for_passband(Mode::Cw, 1), 3);
    EXPECT_EQ(filter_for_passband(Mode::Am, 100000), 1);
}

// ---------------------------------------------------------------- lines

std::vector<RigLineBuffer::Line> drain(RigLineBuffer& b) {
    // Stops at the first empty next, so an unfinished tail stays buffered.
    std::vector<RigLineBuffer::Line> out;
    while (auto l = b.next()) out.push_back(*l);
    return out;
}

// The unfinished "F 70" joins the next append. The CR before its LF is dropped, and the blank line
// is kept as an empty line.
TEST(RigLineBuffer, SplitsAcrossReadsAndDropsCarriageReturns) {
    RigLineBuffer b;
    b.append("f\nF 70");
    auto lines = drain(b);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "f");
    b.append("74000\r\n\nm\n");
    lines = drain(b);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "F 7074000");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, "m");
    EXPECT_EQ(b.size(), 0u);
}

// kMaxLine counts the text without its CR LF.
TEST(RigLineBuffer, OverlongLineIsReportedOnceAndSkippedToItsEnd) {
    const std::string full(RigLineBuffer::kMaxLine, 'a');
    {
        RigLineBuffer b;
        // A line of exactly kMaxLine characters, followed by CR LF, comes out as an ordinary line.
        b.append(full + "\r\n");  // exactly at the limit: a line
        const auto lines = drain(b);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].too_long);
    }
    {
        RigLineBuffer b;
        // One character over gives a single too_long line, and the line after it comes out intact.
        b.append(full + "b\nf\n");  // one byte over, its end in the same read
        const auto lines = drain(b);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].too_long);
        EXPECT_EQ(lines[1].text, "f");
    }
    {
        // Its end far away, over many reads: one report, the buffer bounded.
        RigLineBuffer b;
        // One hundred appends of 700 bytes with no line end produce a single report. The buffer
        // never holds more than one read past the limit.
        size_t reports = 0;
        for (int i = 0; i < 100; ++i) {
            b.append(std::string(700, 'x'));
            // Adding the bool counts too_long lines as 1.
            for (const auto& l : drain(b)) reports += l.too_long;
            EXPECT_LE(b.size(), RigLineBuffer::kMaxLine + 1 + 700);
        }
        // The end of the long line is thrown away with it, so only "v" comes out.
        b.append("xx\nv\n");
        const auto lines = drain(b);
        EXPECT_EQ(reports, 1u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "v");
    }
}

}  // namespace
}  // namespace velmora
