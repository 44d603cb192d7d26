// The state of the bands panel, the broadcast-schedule lists and the
// memories manager's form: two groups of AppState.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/radio_types.hpp"
#include "database/records.hpp"
#include "database/stations.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace velmora {

// One download of the schedule started from the bands panel: its status
// channel while the thread runs, and the texts it has sent so far.
struct EibiDownloadState {
    std::optional<Receiver<std::string>> channel;  // present while a download runs
    std::vector<std::string> texts;                // of the last download, in order
    std::thread worker;
    std::stop_source stop;  // the panel's cancel button; the thread ends soon after

    EibiDownloadState() = default;
    EibiDownloadState(EibiDownloadState&&) noexcept = default;
    EibiDownloadState& operator=(EibiDownloadState&& other) noexcept {
        if (this != &other) {
            let_go();
            channel = std::move(other.channel);
            texts = std::move(other.texts);
            worker = std::move(other.worker);
            stop = std::move(other.stop);
        }
        return *this;
    }
    ~EibiDownloadState() { let_go(); }

    // A finished thread is joined; one still running when the program ends
    // is asked to stop and left to finish on its own (it shares nothing with
    // the interface but the channel, whose far end is then gone).
    void let_go() {
        if (!worker.joinable()) return;
        if (!channel || channel->disconnected()) {
            worker.join();
        } else {
            stop.request_stop();
            worker.detach();
        }
    }
};

// The schedule look-ups that follow the operating frequency, the bands
// panel's own state and the two addresses it reaches out to.
struct StationsState {
    std::string eibi_search_text;
    std::vector<EibiEntry> eibi_results;       // search_eibi(eibi_search_text, frequency)
    std::vector<EibiEntry> probable_stations;  // eibi_near(frequency)
    bool lookups_due = false;  // the radio moved the frequency: looked up once its frame is on screen
    EibiDownloadState download;

    int right_panel_tab = 0;  // 0 bands, 1 memories, 2 schedule; not persisted
    // Heights the panel's two scroll areas needed in the previous frame
    // (each area is as high as its content, up to its limit).
    float tab_content_height = 0;
    float station_list_height = 0;

    // Settings.
    std::string eibi_base_url;  // the schedule site (AppState sets its default)
    std::string web_search_host{kDefaultWebSearchHost};

    // How an address is opened in the browser; empty: the system's browser.
    // Tests put a recorder here.
    std::function<Status(const std::string&)> open_url;
};

// The memories manager's form. Nothing here is persisted.
struct MemoryFormState {
    std::optional<int32_t> editing_memory_id;  // none: the form adds
    std::string category = "📻 RADIODIFFUSION (SWL)";
    std::string name;
    std::string frequency_text;  // MHz
    Mode mode = Mode::Am;
    bool data_mode = false;
    uint8_t filter = 1;  // 1-3
    uint8_t preamp = 0;  // 0-2
    // Why the last add or modify could not be written, in words, with the
    // database's own error; empty after a save that worked.
    std::string save_error;
    std::optional<bool> expand_request;  // open (true) or close (false) every header
    std::map<std::string, bool> category_open;  // remembered per category text
};

}  // namespace velmora
