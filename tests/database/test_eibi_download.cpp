// The schedule download thread against a small HTTP server on 127.0.0.1:
// the texts it sends, in order, the file it asks for, and what it leaves in
// the eibi table.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "util/channel.hpp"
#include "database/database.hpp"
#include "database/db_test_support.hpp"
#include "database/eibi.hpp"
#include "support/local_http_server.hpp"

namespace velmora {
namespace {

using namespace std::chrono;
using testing::http_answer;
using testing::LocalHttpServer;
using testing::RawDb;
using testing::TempDir;

// As the site publishes it: ISO-8859-1 and CR LF, a header, a blank line,
// one line too short and one without a frequency.
const std::string kLatin1File =
    "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\r\n"
    "6175;0700-0800;Mo-Fr;F;R\xE9publique;F;WEu;;1;;\r\n"
    "\r\n"
    "7490.5;0000-2400;;USA;WBCQ;E;NAm\r\n"
    "9420;1800-1900;;GRC;Voice of Greece;G\r\n"
    ";1800-1900;;GRC;No frequency;G;Eu\r\n"
    "11995;1100-1200;;TWN;Radio Taiwan International;F;Eu\r\n";

const std::string kDownloadingA26 = "Téléchargement de la base EiBi (A26)...";
const std::string kImporting = "Importation dans SQLite (Transaction)...";

// A server that answers each path from a table, 404 for the others.
LocalHttpServer::Handler serve(std::map<std::string, std::string> answers) {
    return [answers = std::move(answers)](LocalHttpServer&, int fd, const std::string& request) {
        const auto it = answers.find(testing::request_path(request));
        testing::send_all(fd, it != answers.end() ? it->second : http_answer("404 Not Found", "<h1>Not Found</h1>"));
    };
}

system_clock::time_point on(year_month_day day) { return sys_days{day} + hours{14} + minutes{5}; }

class EibiDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(init_database(db_path()).size(), 23u);
        RawDb raw(db_path());
        raw.must("INSERT INTO eibi (frequency, station, time, language, target) "
                 "VALUES (1000, 'Old', '0000-2400', 'E', 'Eu')");
    }

    std::filesystem::path db_path() const { return dir / "memories.db"; }

    // Runs the download on a thread of its own, as the panel does, and
    // returns every text it sent once the channel has closed.
    std::vector<std::string> download(const std::string& base_url, system_clock::time_point now,
                                      const std::filesystem::path& database = {}) {
        auto [tx, rx] = make_channel<std::string>();
        std::thread worker(download_eibi, std::move(tx), database.empty() ? db_path() : database, base_url, now);
        std::vector<std::string> texts;
        while (auto text = rx.recv_for(seconds(60))) texts.push_back(std::move(*text));
        EXPECT_TRUE(rx.disconnected()) << "the thread must close the channel after its last text";
        worker.join();
        return texts;
    }

    std::vector<std::string> table() {
        RawDb raw(db_path());
        return raw.rows("SELECT frequency, station, time, language, target FROM eibi ORDER BY frequency");
    }

    TempDir dir;
};

TEST_F(EibiDownloadTest, SuccessReplacesTheTableAndCountsTheStations) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File, "text/csv")}}));
    const auto texts = download(server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, kImporting, "Succès ! 3 stations enregistrées."}));
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /dx/sked-a26.csv HTTP/1.1"});
    EXPECT_EQ(table(), (std::vector<std::string>{"6175000|R\u00E9publique|0700-0800|F|WEu",
                                                 "7490500|WBCQ|0000-2400|E|NAm",
                                                 "11995000|Radio Taiwan International|1100-1200|F|Eu"}));
}

TEST_F(EibiDownloadTest, WinterFileIsFetchedInWinter) {
    LocalHttpServer server(serve({{"/dx/sked-b26.csv", http_answer("200 OK", kLatin1File)}}));
    const auto texts = download(server.base_url() + "/", on(2027y / January / 1));
    EXPECT_EQ(texts, (std::vector<std::string>{"Téléchargement de la base EiBi (B26)...", kImporting,
                                               "Succès ! 3 stations enregistrées."}));
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /dx/sked-b26.csv HTTP/1.1"});
}

TEST_F(EibiDownloadTest, NewSeasonNotYetPublishedFallsBackToThePreviousFile) {
    // Two days after the October changeover, only the summer file is up.
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
    const auto texts = download(server.base_url(), on(2026y / October / 27));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Téléchargement de la base EiBi (B26)...", kDownloadingA26, kImporting,
                         "Succès ! 3 stations enregistrées depuis sked-a26.csv (sked-b26.csv pas encore publié)."}));
    EXPECT_EQ(server.request_lines(),
              (std::vector<std::string>{"GET /dx/sked-b26.csv HTTP/1.1", "GET /dx/sked-a26.csv HTTP/1.1"}));
    EXPECT_EQ(table().size(), 3u);
}

TEST_F(EibiDownloadTest, MissingFileWellIntoTheSeasonIsAnError) {
    LocalHttpServer server(serve({{"/dx/sked-b25.csv", http_answer("200 OK", kLatin1File)}}));
    const auto texts = download(server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26,
                                               "Erreur réseau : The requested URL returned error: 404"}));
    EXPECT_EQ(server.request_lines().size(), 1u);
    EXPECT_EQ(table(), std::vector<std::string>{"1000|Old|0000-2400|E|Eu"});
}

TEST_F(EibiDownloadTest, NeitherFileUpIsAnError) {
    LocalHttpServer server(serve({}));
    const auto texts = download(server.base_url(), on(2026y / March / 29));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, "Téléchargement de la base EiBi (B25)...",
                                               "Erreur réseau : The requested URL returned error: 404"}));
    EXPECT_EQ(table(), std::vector<std::string>{"1000|Old|0000-2400|E|Eu"});
}

TEST_F(EibiDownloadTest, ErrorStatusLeavesTheTable) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("503 Service Unavailable", kLatin1File)}}));
    const auto texts = download(server.base_url(), on(2026y / March / 30));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26,
                                               "Erreur réseau : The requested URL returned error: 503"}));
    EXPECT_EQ(table(), std::vector<std::string>{"1000|Old|0000-2400|E|Eu"});
}

TEST_F(EibiDownloadTest, UnreachableHostIsANetworkError) {
    const std::string base = "http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port());
    const auto texts = download(base, on(2026y / June / 15));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], kDownloadingA26);
    EXPECT_TRUE(texts[1].starts_with("Erreur réseau : ")) << texts[1];
    EXPECT_GT(texts[1].size(), std::string("Erreur réseau : ").size()) << "the client's error text follows";
    EXPECT_EQ(table(), std::vector<std::string>{"1000|Old|0000-2400|E|Eu"});
}

TEST_F(EibiDownloadTest, BodyCutShortIsAReadError) {
    LocalHttpServer server([](LocalHttpServer&, int fd, const std::string&) {
        testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                                  kLatin1File.substr(0, 200));
    });
    const auto texts = download(server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, "Erreur lors de la lecture des données réseau."}));
    EXPECT_EQ(table(), std::vector<std::string>{"1000|Old|0000-2400|E|Eu"});
}

TEST_F(EibiDownloadTest, OversizeFileIsAReadError) {
    LocalHttpServer server([](LocalHttpServer&, int fd, const std::string&) {
        testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kEibiMaxFileBytes + 1) +
                                  "\r\nConnection: close\r\n\r\n");
    });
    const auto texts = download(server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, "Erreur lors de la lecture des données réseau."}));
}

TEST_F(EibiDownloadTest, DatabaseThatCannotBeOpenedIsReported) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
    const auto foreign = dir / "foreign.db";
    testing::write_bytes(foreign, "the operator's notes, not a database");
    const auto texts = download(server.base_url(), on(2026y / June / 15), foreign);
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, kImporting, "Erreur : memories.db verrouillé."}));
    EXPECT_EQ(testing::read_bytes(foreign), "the operator's notes, not a database");
}

TEST_F(EibiDownloadTest, UtfEightFileAndEmptyFile) {
    LocalHttpServer server(serve({
        {"/dx/sked-a26.csv", http_answer("200 OK", "6175;0700-0800;;F;R\u00E9publique \u2013 Paris;F;WEu\n")},
        {"/dx/sked-b26.csv", http_answer("200 OK", "")},
    }));
    EXPECT_EQ(download(server.base_url(), on(2026y / June / 15)).back(), "Succès ! 1 stations enregistrées.");
    EXPECT_EQ(table(), std::vector<std::string>{"6175000|R\u00E9publique \u2013 Paris|0700-0800|F|WEu"});
    EXPECT_EQ(download(server.base_url(), on(2026y / November / 15)).back(), "Succès ! 0 stations enregistrées.");
    EXPECT_TRUE(table().empty());
}

TEST_F(EibiDownloadTest, ReceiverGoneDoesNotStopTheImport) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
    auto [tx, rx] = make_channel<std::string>();
    { auto gone = std::move(rx); }
    download_eibi(std::move(tx), db_path(), server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(table().size(), 3u);
}

}  // namespace
}  // namespace velmora
