#include "gui/control/stations.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <string>
#include <utility>

#include "database/eibi.hpp"
#include "database/stations.hpp"
#include "platform/platform.hpp"
#include "platform/ui.hpp"

namespace velmora {

void refresh_station_lookups(AppState& app) {
    // A look-up only reads: without a database there is nothing to find, and
    // opening one would create an empty file.
    std::error_code ec;
    if (!std::filesystem::exists(app.database_path(), ec)) {
        app.stations.eibi_results.clear();
        app.stations.probable_stations.clear();
        return;
    }
    StationLookups found =
        lookup_stations(app.database_path(), app.stations.eibi_search_text, app.radio.vfo.selected().frequency);
    app.stations.eibi_results = std::move(found.eibi_results);
    app.stations.probable_stations = std::move(found.probable_stations);
}

bool eibi_download_running(const AppState& app) { return app.stations.download.channel.has_value(); }

void start_eibi_download(AppState& app) {
    EibiDownloadState& d = app.stations.download;
    if (d.channel) return;
    // The previous download has closed its channel: its thread is ending.
    if (d.worker.joinable()) d.worker.join();
    auto [tx, rx] = make_channel<std::string>();
    d.channel = std::move(rx);
    d.texts.clear();
    d.stop = std::stop_source();
    // The thread gets copies of everything it needs; the last thing it does
    // is drop its end of the channel, and it then wakes the interface so
    // that the button comes back without waiting for the next poll.
    d.worker = std::thread([tx = std::move(tx), database = app.database_path(), base = app.stations.eibi_base_url,
                            inbox = app.inbox, cancel = d.stop.get_token()]() mutable {
        platform::name_current_thread("eibi");
        download_eibi(std::move(tx), std::move(database), std::move(base), std::chrono::system_clock::now(),
                      std::move(cancel));
        inbox->post([](AppState&) {});
    });
}

void cancel_eibi_download(AppState& app) {
    EibiDownloadState& d = app.stations.download;
    if (d.channel) d.stop.request_stop();
}

void poll_eibi_download(AppState& app) {
    EibiDownloadState& d = app.stations.download;
    if (!d.channel) return;
    while (auto text = d.channel->try_recv()) d.texts.push_back(std::move(*text));
    if (d.channel->disconnected()) {
        d.channel.reset();
        // Whatever the outcome: after a failure the table is the old one and
        // the lists come out as they were.
        refresh_station_lookups(app);
        app.redraw->request_now();
        return;
    }
    app.redraw->request_in(kDownloadPollInterval);
}

void web_search(AppState& app, std::string_view name, uint64_t frequency) {
    const std::string url = web_search_url(app.stations.web_search_host, name, frequency);
    const Status opened = app.stations.open_url ? app.stations.open_url(url) : platform::open_url(url);
    if (!opened) std::cerr << "Recherche web impossible : " << opened.error() << std::endl;
}

}  // namespace velmora
