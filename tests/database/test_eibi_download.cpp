// The schedule download thread against a small HTTP server on 127.0.0.1:
// the texts it sends, in order, the file it asks for, and what it leaves in
// the eibi table.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stop_token>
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

// The first two texts a download sends when the date falls in the A26 season and sked-a26.csv is
// on the server. Tests dated 15 June 2026 or 29 March 2026 compare against them.
const std::string kDownloadingA26 = "Téléchargement de la base EiBi (A26) : sked-a26.csv...";
const std::string kImportingA26 = "Importation de sked-a26.csv dans SQLite (Transaction)...";
// The row SetUp puts in the table, in the pipe-joined form that table() returns. A test that
// expects the table to be left alone compares the whole table to this single row.
const std::string kOldTable = "1000|Old|0000-2400|E|Eu";

// A server that answers each path from a table, 404 for the others.
LocalHttpServer::Handler serve(std::map<std::string, std::string> answers) {
    // The map is moved into the handler, so each connection looks up the path of its own request.
    // Any other path gets a 404, and the download tests show a 404 on the current season's file is
    // what makes it try the previous season's file.
    return [answers = std::move(answers)](LocalHttpServer&, const platform::Socket& fd, const std::string& request) {
        const auto it = answers.find(testing::request_path(request));
        testing::send_all(fd, it != answers.end() ? it->second : http_answer("404 Not Found", "<h1>Not Found</h1>"));
    };
}

// The time of day is fixed at 14:05 UTC, so the day passed in is what picks the season file.
system_clock::time_point on(year_month_day day) { return sys_days{day} + hours{14} + minutes{5}; }

class EibiDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before each test, the freshly made memories.db must give a 23-element result from
        // init_database. Then one old row is inserted, so each test can tell a replaced table from
        // one left alone.
        ASSERT_EQ(init_database(db_path()).size(), 23u);
        RawDb raw(db_path());
        raw.must("INSERT INTO eibi (frequency, station, time, language, target) "
                 "VALUES (1000, 'Old', '0000-2400', 'E', 'Eu')");
    }

    // Each test gets its own TempDir, so every test starts from a new database file.
    std::filesystem::path db_path() const { return dir / "memories.db"; }

    // Runs the download on a thread of its own, as the panel does, and
    // returns every text it sent once the channel has closed.
    std::vector<std::string> download(const std::string& base_url, system_clock::time_point now,
                                      const std::filesystem::path& database = {}, std::stop_token cancel = {}) {
        // The sender moves into the worker thread and the receiver stays here. The loop ends when
        // recv_for yields nothing, either because the channel closed or because 60 s passed with
        // no text. The next check tells these two apart.
        auto [tx, rx] = make_channel<std::string>();
        // An empty path means the fixture's memories.db. Passing a path lets a test point the
        // download at another file, as DatabaseThatCannotBeOpenedIsReported does.
        std::thread worker(download_eibi, std::move(tx), database.empty() ? db_path() : database, base_url, now,
                           std::move(cancel));
        std::vector<std::string> texts;
        while (auto text = rx.recv_for(seconds(60))) texts.push_back(std::move(*text));
        EXPECT_TRUE(rx.disconnected()) << "the thread must close the channel after its last text";
        // The join happens only after the channel is drained, so a thread that never returns shows
        // up as a failed disconnect check and a hang here, not as lost texts.
        worker.join();
        return texts;
    }

    std::vector<std::string> table() {
        RawDb raw(db_path());
        // Rows come back ordered by frequency, each one as its five columns joined with '|', for
        // example "6175000|Radio X|0700-0800|F|WEu".
        return raw.rows("SELECT frequency, station, time, language, target FROM eibi ORDER BY frequency");
    }

    TempDir dir;
};

// Of kLatin1File's lines, the header, the blank line, the 9420 line with six fields and the line
// with no frequency are skipped. That leaves 3 stations, and the old row is gone. kHz become Hz:
// 7490.5 becomes 7490500.
TEST_F(EibiDownloadTest, SuccessReplacesTheTableAndCountsTheStations) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File, "text/csv")}}));
    // 15 June 2026 lies inside A26, which starts on 29 March 2026.
    const auto texts = download(server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, kImportingA26,
                                               "Succès ! 3 stations enregistrées depuis sked-a26.csv."}));
    // The current file was found, so exactly one request is made and no fallback happens.
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /dx/sked-a26.csv HTTP/1.1"});
    // The Latin-1 byte in the station name is stored as UTF-8 é, because the body is not valid
    // UTF-8 and so is read as Latin-1 throughout.
    EXPECT_EQ(table(), (std::vector<std::string>{"6175000|R\u00E9publique|0700-0800|F|WEu",
                                                 "7490500|WBCQ|0000-2400|E|NAm",
                                                 "11995000|Radio Taiwan International|1100-1200|F|Eu"}));
}

// The winter season carries the year it starts in, so 1 January 2027 still asks for sked-b26.csv.
// The base URL's trailing slash does not give a double slash in the request line.
TEST_F(EibiDownloadTest, WinterFileIsFetchedInWinter) {
    LocalHttpServer server(serve({{"/dx/sked-b26.csv", http_answer("200 OK", kLatin1File)}}));
    const auto texts = download(server.base_url() + "/", on(2027y / January / 1));
    EXPECT_EQ(texts, (std::vector<std::string>{"Téléchargement de la base EiBi (B26) : sked-b26.csv...",
                                               "Importation de sked-b26.csv dans SQLite (Transaction)...",
                                               "Succès ! 3 stations enregistrées depuis sked-b26.csv."}));
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /dx/sked-b26.csv HTTP/1.1"});
}

// The server holds only the previous season's file, whatever the date. Each download must try the
// current file first, get a 404, and then import the older one.
TEST_F(EibiDownloadTest, MissingSeasonFileFallsBackToThePreviousOneWhateverTheDate) {
    struct Case {
        year_month_day day;
        const char* current;
        const char* previous;
    };
    // Two days into the season, seven weeks into it (the field report), and
    // deep into a summer season.
    for (const Case& c : {Case{2026y / October / 27, "B26", "A26"}, Case{2026y / December / 16, "B26", "A26"},
                          Case{2026y / June / 15, "A26", "B25"}}) {
        SCOPED_TRACE(c.current);
        // Builds the file name from a label by lowering its letter by offset from 'A' and keeping
        // the two digits: "B26" becomes "sked-b26.csv".
        const std::string current_file = "sked-" + std::string(1, 'a' + (c.current[0] - 'A')) + (c.current + 1) + ".csv";
        const std::string previous_file =
            "sked-" + std::string(1, 'a' + (c.previous[0] - 'A')) + (c.previous + 1) + ".csv";
        LocalHttpServer server(serve({{"/dx/" + previous_file, http_answer("200 OK", kLatin1File)}}));
        const auto texts = download(server.base_url(), on(c.day));
        // The fallback's download text and its success text both name the missing current file, so
        // the user can see which season was imported.
        EXPECT_EQ(texts, (std::vector<std::string>{
                             "Téléchargement de la base EiBi (" + std::string(c.current) + ") : " + current_file + "...",
                             "Téléchargement de la base EiBi (" + std::string(c.previous) + ") : " + previous_file +
                                 " (" + current_file + " absent du serveur)...",
                             "Importation de " + previous_file + " dans SQLite (Transaction)...",
                             "Succès ! 3 stations enregistrées depuis " + previous_file + " (" + current_file +
                                 " absent du serveur)."}));
        // Two requests, in order: the current file, then the previous one.
        EXPECT_EQ(server.request_lines(), (std::vector<std::string>{"GET /dx/" + current_file + " HTTP/1.1",
                                                                    "GET /dx/" + previous_file + " HTTP/1.1"}));
        // The fallback import replaced the old row with the 3 stations.
        EXPECT_EQ(table().size(), 3u);
    }
}

// On 29 March 2026 the current season is A26 and the previous one is B25. Neither case reaches the
// import, so the table keeps its old row.
TEST_F(EibiDownloadTest, FailuresNameTheFileAndLeaveTheTable) {
    struct Case {
        const char* what;
        LocalHttpServer::Handler server;
        std::vector<std::string> texts;
    };
    // With no file on the server, the error names the fallback file, and there is no third
    // request. A 503 on the current file is reported at once, with no fallback.
    const Case cases[] = {
        {"neither season's file is up", serve({}),
         {kDownloadingA26, "Téléchargement de la base EiBi (B25) : sked-b25.csv (sked-a26.csv absent du serveur)...",
          "Erreur réseau (sked-b25.csv) : fichier absent du serveur (HTTP 404)"}},
        // Another error status is no reason to take an older file.
        {"server error", serve({{"/dx/sked-a26.csv", http_answer("503 Service Unavailable", kLatin1File)}}),
         {kDownloadingA26, "Erreur réseau (sked-a26.csv) : serveur en panne ou surchargé (HTTP 503)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server(c.server);
        EXPECT_EQ(download(server.base_url(), on(2026y / March / 29)), c.texts);
        EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
    }
}

// Nothing answers on the port from closed_port(), so the first request cannot connect.
TEST_F(EibiDownloadTest, UnreachableHostIsANetworkErrorInOurWords) {
    const std::string base = "http://127.0.0.1:" + std::to_string(LocalHttpServer::closed_port());
    const auto texts = download(base, on(2026y / June / 15));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], kDownloadingA26);
    // Only the prefix is fixed. The HTTP client's own error detail follows the opening
    // parenthesis, which is why the test also requires more than one character past the prefix.
    const std::string expected = "Erreur réseau (sked-a26.csv) : connexion au serveur impossible (";
    EXPECT_TRUE(texts[1].starts_with(expected)) << texts[1];
    EXPECT_GT(texts[1].size(), expected.size() + 1) << "the client's detail follows";
    EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
}

// cut declares 100000 bytes but sends 200 and closes. oversize declares one byte more than
// kEibiMaxFileBytes and sends no body, so the size is refused from the declared length alone. Both
// give a read error, and no import text is sent.
TEST_F(EibiDownloadTest, BodyCutShortOrOversizeIsAReadError) {
    const LocalHttpServer::Handler cut = [](LocalHttpServer&, const platform::Socket& fd, const std::string&) {
        testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                                  kLatin1File.substr(0, 200));
    };
    const LocalHttpServer::Handler oversize = [](LocalHttpServer&, const platform::Socket& fd, const std::string&) {
        testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kEibiMaxFileBytes + 1) +
                                  "\r\nConnection: close\r\n\r\n");
    };
    for (const auto& [handler, detail] : {std::pair{cut, "échange interrompu ("}, {oversize, "réponse trop grande"}}) {
        SCOPED_TRACE(detail);
        LocalHttpServer server(handler);
        const auto texts = download(server.base_url(), on(2026y / June / 15));
        // Two texts: the download announcement, then the error. The import never starts.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(texts[1].starts_with("Erreur lors de la lecture des données réseau (sked-a26.csv) : " +
                                         std::string(detail)))
            << texts[1];
        EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
    }
}

// An answer that is not the schedule never replaces it: the field saw an
// HTML page with status 200 turn 9391 stations into one junk row, and an
// empty body into none, both reported as a success.
TEST_F(EibiDownloadTest, AnswerThatIsNotTheScheduleIsRefused) {
    // Each body is a 200 answer that is not a usable schedule. mostly_junk has a header, one
    // readable station line and two unreadable ones, so 1 of 3 lines reads.
    const std::string html = "<!DOCTYPE html>\n<html><body>\n<h1>Page not found</h1>\n"
                             "<p>Try;the;search;box;on;our;home;page</p>\n</body></html>\n";
    const std::string header = "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62\r\n";
    const std::string mostly_junk = header + "6175;0700-0800;;F;Radio X;F;WEu\r\nnot a line\r\nnor;this\r\n";
    struct Case {
        std::string body;
        std::string reason;
    };
    for (const Case& c : {Case{html, "page HTML au lieu du programme EiBi"}, Case{"", "réponse vide"},
                          Case{" \r\n\r\n", "réponse vide"}, Case{header, "aucune ligne de station"},
                          Case{mostly_junk, "seulement 1 lignes de station lisibles sur 3"},
                          Case{"6175;0700-0800;;F;Radio X;F;WEu\n", "pas d'en-tête « kHz » du programme EiBi"}}) {
        SCOPED_TRACE(c.reason);
        LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", c.body, "text/html")}}));
        const auto texts = download(server.base_url(), on(2026y / June / 15));
        // A refusal names the file and the body's size in bytes. For example, the empty body gives
        // "0 octets".
        EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, "Réponse refusée (sked-a26.csv, " +
                                                                        std::to_string(c.body.size()) + " octets) : " +
                                                                        c.reason + " ; base EiBi inchangée."}));
        // A refused answer is final: the previous season's file is not tried.
        EXPECT_EQ(server.request_lines().size(), 1u);
        EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
    }
}

// The header "kHz;Time;..." has no ":75"-style widths and is still accepted. The valid UTF-8 body,
// including the en dash, is stored unchanged.
TEST_F(EibiDownloadTest, UtfEightFileIsStoredAsIs) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv",
                                   http_answer("200 OK", "kHz;Time;Days;ITU;Station;Lng;Target\n"
                                                         "6175;0700-0800;;F;R\u00E9publique \u2013 Paris;F;WEu\n")}}));
    EXPECT_EQ(download(server.base_url(), on(2026y / June / 15)).back(),
              "Succès ! 1 stations enregistrées depuis sked-a26.csv.");
    EXPECT_EQ(table(), std::vector<std::string>{"6175000|R\u00E9publique \u2013 Paris|0700-0800|F|WEu"});
}

TEST_F(EibiDownloadTest, DatabaseThatCannotBeOpenedIsReported) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
    const auto foreign = dir / "foreign.db";
    testing::write_bytes(foreign, "the operator's notes, not a database");
    // The server is up and the file downloads, so the failure shows after the import text. The
    // message names memories.db even though the path given is foreign.db.
    const auto texts = download(server.base_url(), on(2026y / June / 15), foreign);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         kDownloadingA26, kImportingA26,
                         "Erreur : memories.db verrouillé (sked-a26.csv) : le fichier n'est pas une base de données"}));
    // The non-database file keeps its exact bytes: the failed open did not write to it.
    EXPECT_EQ(testing::read_bytes(foreign), "the operator's notes, not a database");
}

// Field report: a read-only memories.db took the whole import, refused every
// row one by one and then reported "Succès ! 9391 stations enregistrées.".
TEST_F(EibiDownloadTest, ReadOnlyDatabaseFailsTheImportWithTheDatabaseError) {
    std::vector<std::string> texts;
    // The callback runs under as_unprivileged_user, and its result string carries the outcome. It
    // is empty on success; otherwise it holds the reason or the texts actually received.
    const std::string failure = testing::as_unprivileged_user(dir.path(), [&]() -> std::string {
        // If the file cannot be made read-only, the test cannot show the database error. This
        // exact text lets the Windows branch below skip the test.
        if (!testing::make_read_only(db_path())) return "the file is still writable";
        // The server's thread starts in the child: a fork taken while another
        // thread runs can leave the child waiting for a lock forever.
        LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
        texts = download(server.base_url(), on(2026y / June / 15));
        std::string joined;
        for (const auto& t : texts) joined += t + "\n";
        const std::string expected = kDownloadingA26 + "\n" + kImportingA26 +
                                     "\nErreur d'écriture SQLite (sked-a26.csv) : attempt to write a readonly "
                                     "database\n";
        // The texts are compared inside the callback, and only the verdict string is returned to
        // the test.
        return joined == expected ? "" : "texts were:\n" + joined;
    });
#ifdef _WIN32
    if (failure == "the file is still writable")
        GTEST_SKIP() << "the read-only attribute does not refuse this process's writes (Wine run as root)";
#endif
    EXPECT_EQ(failure, "");
    // Gives the owner write permission back before the table is read again through RawDb.
    std::filesystem::permissions(db_path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
}

// The server sends the headers and 200 of the 100000 declared bytes, then pauses for five minutes.
// Without the stop request, the download would sit in its body read.
TEST_F(EibiDownloadTest, StopRequestEndsAStalledDownloadAndKeepsTheTable) {
    LocalHttpServer stalled([](LocalHttpServer& self, const platform::Socket& fd, const std::string&) {
        testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                                  kLatin1File.substr(0, 200));
        (void)self.pause(minutes(5));
    });
    std::stop_source stop;
    // The canceller waits until the server has logged a request, so the stop arrives while the
    // body is being read, not before the connection is made.
    std::thread canceller([&] {
        while (stalled.request_lines().empty()) std::this_thread::sleep_for(milliseconds(5));
        stop.request_stop();
    });
    const auto texts = download(stalled.base_url(), on(2026y / June / 15), {}, stop.get_token());
    canceller.join();
    // The cancel message replaces both the import text and any error, and no row changes.
    EXPECT_EQ(texts, (std::vector<std::string>{kDownloadingA26, "Téléchargement annulé (sked-a26.csv)"}));
    EXPECT_EQ(table(), std::vector<std::string>{kOldTable});
}

TEST_F(EibiDownloadTest, ReceiverGoneDoesNotStopTheImport) {
    LocalHttpServer server(serve({{"/dx/sked-a26.csv", http_answer("200 OK", kLatin1File)}}));
    auto [tx, rx] = make_channel<std::string>();
    { auto gone = std::move(rx); }
    // Called on this thread with the default stop token. The table still gets the 3 stations, so a
    // closed channel does not end the import.
    download_eibi(std::move(tx), db_path(), server.base_url(), on(2026y / June / 15));
    EXPECT_EQ(table().size(), 3u);
}

}  // namespace
}  // namespace velmora
