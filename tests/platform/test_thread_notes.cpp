// The console lines about a thread's placement and priority say what the
// system really did: its own name, the means, and the state the thread is
// left in, checked here against what the system reports for the thread.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <bit>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/platform.hpp"

namespace velmora {
namespace {

// Compares only the first prefix.size() characters. substr clamps the count, so a text shorter
// than the prefix yields a shorter piece and the result is false: "ab" against "abc" compares "ab"
// with "abc".
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Runs `body` on a thread of its own, so the test's thread keeps its scheduling.
template <class F>
void on_a_thread(F body) {
    // The join makes the test wait for body and its expectations to finish. Any affinity, priority
    // or scheduling change ends with the thread, so later tests start from the process defaults.
    // An ASSERT inside body only leaves the lambda.
    std::thread(body).join();
}

#ifdef _WIN32
// The thread's own mask: setting a mask returns the one before, which is
// then put back.
DWORD_PTR thread_affinity() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    // Windows gives no plain read of a thread's mask. Setting the process mask returns the
    // previous thread mask, which is the value wanted.
    const DWORD_PTR was = ::SetThreadAffinityMask(::GetCurrentThread(), process);
    // The old mask is put back right away, so reading never changes the affinity. A zero return
    // means the set failed and there is nothing to restore.
    if (was != 0) ::SetThreadAffinityMask(::GetCurrentThread(), was);
    return was;
}

TEST(ThreadNotes, PinningTakesACoreThatExistsAndSaysSoOtherwise) {
    on_a_thread([] {
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
        // A zero mask would make the scan below run without end, so the test stops here first.
        ASSERT_NE(process, 0u);
        // Finds the lowest core the process may use. For a process mask of 0b1100, bits 0 and 1
        // are clear and usable ends at 2.
        int usable = 0;
        while ((process & (DWORD_PTR{1} << usable)) == 0) ++usable;
        // Taken once, so each refused pin below can be checked to leave the mask exactly as it
        // was.
        const DWORD_PTR before = thread_affinity();

        // Cores this machine does not have, or a mask cannot name: nothing
        // pinned, nothing failed.
        for (const int absent_core : {-1, 64, 200}) {
            const auto absent = platform::pin_current_thread_to_core(absent_core);
            EXPECT_FALSE(absent.failed);
            // The count in the line is the number of set bits in the process mask. A mask of 0xF
            // gives "4 coeurs utilisables".
            EXPECT_EQ(absent.text(), "Windows Affinity: Pas de coeur " + std::to_string(absent_core) + " ici (" +
                                         std::to_string(std::popcount(static_cast<uint64_t>(process))) +
                                         " coeurs utilisables), thread non lie a un coeur.");
            // A refused pin must not touch the thread's mask.
            EXPECT_EQ(thread_affinity(), before);
        }

        const auto pinned = platform::pin_current_thread_to_core(usable);
        EXPECT_FALSE(pinned.failed);
        EXPECT_EQ(pinned.text(),
                  "Windows Affinity: Thread lie au coeur de processeur " + std::to_string(usable) + " avec succes.");
        // After pinning, the mask holds one bit only, the chosen core. With usable 2 it is 0b100.
        EXPECT_EQ(thread_affinity(), DWORD_PTR{1} << usable);
    });
}

TEST(ThreadNotes, PriorityLineMatchesTheThreadsPriority) {
    on_a_thread([] {
        // The thread starts at NORMAL, so a HIGHEST reading afterwards can only come from the call
        // under test.
        ASSERT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        const auto note = platform::raise_current_thread_priority();
        EXPECT_FALSE(note.failed) << note.text();
        EXPECT_EQ(note.text(), "Windows Priority: Priorite du thread elevee en HIGHEST.");
        EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    });
}

// The multimedia class scheduler may refuse (a service that is stopped):
// the line then says so as a failure, and leaving has nothing to tell.
TEST(ThreadNotes, AudioClassLineSaysWhatTheSchedulerDidAndLeavingUndoesIt) {
    on_a_thread([] {
        platform::ProAudioToken token;
        // Whether the scheduler accepted is read from token.changed, not from the note. Both
        // outcomes are then held to their own wording.
        const auto joined = platform::join_pro_audio_class("Pro Audio", token);
        const std::string_view text = joined.text();
        if (token.changed) {
            EXPECT_FALSE(joined.failed);
            EXPECT_EQ(text, "Windows MMCSS: Thread associe a la classe \"Pro Audio\" avec succes.");
            const auto left = platform::leave_pro_audio_class(token);
            EXPECT_FALSE(left.failed) << left.text();
            EXPECT_EQ(left.text(), "Windows MMCSS: Thread libere et sorti du mode multimedial.");
        } else {
            EXPECT_TRUE(joined.failed);
            EXPECT_TRUE(starts_with(text, "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: ")) << text;
            // A line longer than the bare prefix shows that the system's error text was appended
            // after it.
            EXPECT_GT(text.size(), std::string_view("Windows MMCSS: Echec de l'association (avrt.dll). Erreur: ").size())
                << "the system's reason is given";
            // A token that records no change gives an empty note on leaving.
            EXPECT_TRUE(platform::leave_pro_audio_class(token).empty());
        }
    });
}

// An empty class name is refused before the scheduler is asked.
TEST(ThreadNotes, AudioClassWithoutANameIsRefused) {
    on_a_thread([] {
        platform::ProAudioToken token;
        // An empty name gives the same failure prefix as a refusal by the scheduler. It leaves the
        // token unchanged, so a later leave would have nothing to undo.
        const auto joined = platform::join_pro_audio_class("", token);
        EXPECT_TRUE(joined.failed);
        EXPECT_FALSE(token.changed);
        EXPECT_TRUE(starts_with(joined.text(), "Windows MMCSS: Echec de l'association (avrt.dll). Erreur: "))
            << joined.text();
    });
}
#else
TEST(ThreadNotes, PinningTakesACoreThatExistsAndSaysSoOtherwise) {
    on_a_thread([] {
        cpu_set_t before;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
        int usable = -1;
        // Stops at the first core set in the thread's own mask, the lowest one it may run on.
        for (int c = 0; c < CPU_SETSIZE && usable < 0; ++c)
            if (CPU_ISSET(c, &before)) usable = c;

        // A core this machine does not have: nothing pinned, nothing failed.
        const auto absent = platform::pin_current_thread_to_core(CPU_SETSIZE + 3);
        EXPECT_FALSE(absent.failed);
        EXPECT_TRUE(starts_with(absent.text(), "Linux Affinity: Pas de coeur ")) << absent.text();
        // The count in the line must be the number of cores in the mask taken before the call.
        EXPECT_NE(absent.text().find(std::to_string(CPU_COUNT(&before)) + " coeurs utilisables"), std::string::npos)
            << absent.text();
        cpu_set_t after;
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
        // The whole set must be identical to the one before, not merely the same size.
        EXPECT_TRUE(CPU_EQUAL(&before, &after));

        const auto pinned = platform::pin_current_thread_to_core(usable);
        EXPECT_FALSE(pinned.failed);
        EXPECT_EQ(pinned.text(), "Linux Affinity: Thread lie au coeur de processeur " + std::to_string(usable) +
                                     " avec succes (sched_setaffinity).");
        ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
        // Exactly one core is left, and the next line checks it is the one asked for.
        EXPECT_EQ(CPU_COUNT(&after), 1);
        EXPECT_TRUE(CPU_ISSET(usable, &after));
    });
}

TEST(ThreadNotes, PriorityLineMatchesTheThreadsNiceValue) {
    on_a_thread([] {
        const auto note = platform::raise_current_thread_priority();
        // getpriority can return -1 as a real nice value, so errno is cleared first and checked
        // after to tell a failure from such a value.
        errno = 0;
        // With PRIO_PROCESS and the kernel thread id, this reads the nice value of this thread
        // alone.
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        ASSERT_EQ(errno, 0);
        const std::string_view text = note.text();
        // -5 means the raise happened. Any other value must be the unchanged 0, so the test
        // expects the process itself to run at nice 0.
        if (nice == -5) {
            EXPECT_FALSE(note.failed);
            EXPECT_EQ(text, "Linux Priority: Priorite du thread elevee (nice -5, setpriority).");
        } else {
            EXPECT_EQ(nice, 0);
            EXPECT_TRUE(starts_with(text, "Linux Priority: Priorite elevee non disponible (nice -5 refuse: ")) << text;
            // A refused raise still counts as a success.
            EXPECT_FALSE(note.failed) << "an ordinary user's lot, not an error";
        }
    });
}

TEST(ThreadNotes, AudioClassLineMatchesTheThreadsSchedulingAndLeavingRestoresIt) {
    on_a_thread([] {
        int policy = -1;
        sched_param param{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
        // Starting from SCHED_OTHER lets the policy read after the call show what the call did.
        ASSERT_EQ(policy, SCHED_OTHER);

        platform::ProAudioToken token;
        const auto joined = platform::join_pro_audio_class("Pro Audio", token);
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
        const std::string_view text = joined.text();
        EXPECT_FALSE(joined.failed) << text;
        // The note comes from the Linux path, whatever the outcome.
        EXPECT_FALSE(starts_with(text, "Windows"));
        // The branch follows the policy the system reports. With SCHED_FIFO the token must record
        // the change, and the line must carry the priority read back.
        if (policy == SCHED_FIFO) {
            EXPECT_TRUE(token.changed);
            EXPECT_EQ(text, "Linux audio: Thread passe en temps reel (SCHED_FIFO, priorite " +
                                std::to_string(param.sched_priority) + ") pour la classe \"Pro Audio\".");
        } else {
            EXPECT_FALSE(token.changed);
            EXPECT_EQ(policy, SCHED_OTHER);
            EXPECT_TRUE(starts_with(text, "Linux audio: Temps reel non disponible pour la classe \"Pro Audio\" "))
                << text;
        }

        const auto left = platform::leave_pro_audio_class(token);
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
        // After leaving, the policy is SCHED_OTHER whichever branch ran above.
        EXPECT_EQ(policy, SCHED_OTHER);
        if (token.changed)
            EXPECT_EQ(left.text(), "Linux audio: Thread rendu a son ordonnancement d'origine (SCHED_OTHER).");
        else
            EXPECT_TRUE(left.empty()) << "nothing was changed, nothing to tell";
    });
}

// A thread the audio library already runs in real time keeps it untouched.
TEST(ThreadNotes, AudioThreadAlreadyRealTimeIsKeptAsItIs) {
    on_a_thread([] {
        const sched_param rt{3};
        // Setting a real-time policy needs a right the test user may lack, so the test is skipped
        // rather than failed.
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &rt) != 0) GTEST_SKIP() << "no real-time right here";
        platform::ProAudioToken token;
        const auto joined = platform::join_pro_audio_class("Pro Audio", token);
        // An existing real-time policy is kept, and the token records no change. The following
        // leave must therefore not return the thread to SCHED_OTHER.
        EXPECT_FALSE(token.changed);
        EXPECT_EQ(joined.text(),
                  "Linux audio: Thread deja en temps reel (SCHED_RR, priorite 3), garde pour la classe \"Pro Audio\".");
        int policy = -1;
        sched_param param{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(param.sched_priority, 3);
        EXPECT_TRUE(platform::leave_pro_audio_class(token).empty());
    });
}

#endif

}  // namespace
}  // namespace velmora
