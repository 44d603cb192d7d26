#include "database/database.hpp"
#include "util/utf8_path.hpp"

#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

namespace velmora {

namespace {

constexpr std::array<const char*, 4> kSchema{
    "CREATE TABLE IF NOT EXISTS memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_eibi_freq ON eibi(frequency);",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
};

// Columns added to memories after the first releases, in the order they came.
struct Migration {
    const char* column;
    const char* statement;
};
constexpr std::array<Migration, 3> kMigrations{{
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
}};

struct DefaultMemory {
    const char* category;
    const char* name;
    int64_t frequency;
    Mode mode;
    int64_t preamp;
};

// Seeded into an empty memories table. The aviation heading is U+2708 followed
// by the emoji variation selector U+FE0F; all headings are stored as written.
constexpr std::array<DefaultMemory, 23> kDefaultMemories{{
    {"🔴 URGENCE & SÉCURITÉ HF", "Détresse Marine (Fréq d'appel mondiale)", 2182000, Mode::Usb, 1},
    {"🔴 URGENCE & SÉCURITÉ HF", "ASN / GMDSS d'urgence mondiale", 8414500, Mode::Usb, 1},
    {"🔴 URGENCE & SÉCURITÉ HF", "Secours Inter-Marine National", 4125000, Mode::Usb, 1},
    {"⏰ SIGNAUX HORAIRES", "WWV Colorado USA (Standard)", 10000000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "WWV Colorado USA (Alternatif)", 5000000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "WWV Colorado USA (DX)", 15000000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "CHU Canada (Heure Française HF)", 7850000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "CHU Canada (Standard)", 3330000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "RWM Moscou Russie", 4996000, Mode::Am, 0},
    {"⏰ SIGNAUX HORAIRES", "RWM Moscou Russie (DX)", 14996000, Mode::Am, 0},
    {"\u2708\uFE0F AVIATION & VOLMET", "Shannon Volmet Irlande (Météo Atlantique)", 5505000, Mode::Usb, 0},
    {"\u2708\uFE0F AVIATION & VOLMET", "Shannon Volmet (DX)", 8957000, Mode::Usb, 0},
    {"\u2708\uFE0F AVIATION & VOLMET", "RAF Militaire Volmet Royaume-Uni", 5450000, Mode::Usb, 0},
    {"\u2708\uFE0F AVIATION & VOLMET", "Gander Volmet Canada", 6604000, Mode::Usb, 0},
    {"\u2708\uFE0F AVIATION & VOLMET", "Aviation Civile Vol transatlantique", 3476000, Mode::Usb, 0},
    {"📻 RADIODIFFUSION (SWL)", "Channel 292 Allemagne (Musique/DX)", 6070000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "Radio Caroline UK (Bateau Pirate)", 3985000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "Radio Taiwan International (FR)", 11995000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "Radio Chine Internationale (Europe)", 13645000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "RFI Afrique (Ondes courtes)", 15300000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "Radio Slovaquie Internationale", 6005000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, Mode::Am, 0},
    {"📻 RADIODIFFUSION (SWL)", "Voice of America (Grandes ondes/SW)", 9900000, Mode::Am, 0},
}};

constexpr const char* kInsertMemory =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kSelectMemories =
    "SELECT id, category, name, frequency, mode, is_data, filter, preamp FROM memories ORDER BY category ASC, frequency ASC";

// Every SQLite database file begins with these 16 bytes.
constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// SQLite refuses most foreign files by their header, but takes a one-byte file
// for an empty database and would then write a fresh database over it. A file
// with content that does not begin with the header is therefore never handed
// to SQLite. Unreadable or absent files are left to SQLite to report.
bool plainly_not_a_database(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char head[sizeof kSqliteMagic] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) return false;  // empty: SQLite's own convention for a new database
    return got < sizeof head || std::memcmp(head, kSqliteMagic, sizeof head) != 0;
}

// A read-only connection in write-ahead mode creates the -wal and -shm files
// with the database file's own permissions; a read-only -shm left behind makes
// every later write fail ("attempt to write a readonly database") even after
// the file is writable again. Opening read-only files as immutable creates no
// side file at all.
std::string immutable_uri(const std::filesystem::path& path) {
    // Windows: "file:/C:/..." (SQLite drops the slash before a drive).
    std::string uri = path.has_root_name() ? "file:/" : "file:";
    for (const char c : generic_utf8_of(path)) {
        switch (c) {
            case '%': uri += "%25"; break;
            case '?': uri += "%3F"; break;
            case '#': uri += "%23"; break;
            default: uri += c;
        }
    }
    uri += "?immutable=1";
    return uri;
}

Result<Connection> open_with(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection db(raw);  // closes the handle SQLite hands back even on failure
    if (rc != SQLITE_OK) {
        std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return Result<Connection>::fail(std::move(text));
    }
    return db;
}

Mode decode_mode(const Statement& row, int col) {
    const auto text = row.text(col);
    if (!text) return Mode::Am;
    if (*text == "LSB") return Mode::Lsb;
    if (*text == "USB") return Mode::Usb;
    if (*text == "AM") return Mode::Am;
    if (*text == "CW") return Mode::Cw;
    if (*text == "FM") return Mode::Fm;
    return Mode::Am;
}

uint8_t decode_byte(const Statement& row, int col, uint8_t fallback) {
    const auto value = row.integer(col);
    if (!value || *value < 0 || *value > 255) return fallback;
    return static_cast<uint8_t>(*value);
}

std::optional<MemoryRecord> decode_memory(const Statement& row) {
    MemoryRecord m;
    m.mode = decode_mode(row, 4);
    m.is_data = row.integer(5) == 1;
    m.filter = decode_byte(row, 6, 1);
    m.preamp = decode_byte(row, 7, 0);

    const auto id = row.integer(0);
    const auto category = row.text(1);
    const auto name = row.text(2);
    const auto frequency = row.integer(3);
    if (!id || *id < std::numeric_limits<int32_t>::min() || *id > std::numeric_limits<int32_t>::max()) return std::nullopt;
    if (!category || !name || !frequency || *frequency < 0) return std::nullopt;
    m.id = static_cast<int32_t>(*id);
    m.category = std::string(*category);
    m.name = std::string(*name);
    m.frequency = static_cast<uint64_t>(*frequency);
    return m;
}

// Every decodable row until the statement ends or fails (an undecodable row
// is skipped); returns the last step's result code.
int collect_memories(Statement& select, std::vector<MemoryRecord>& out) {
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        if (auto m = decode_memory(select)) out.push_back(std::move(*m));
    return rc;
}

}  // namespace

Result<Connection> open_database(const std::filesystem::path& path) {
    if (plainly_not_a_database(path)) return Result<Connection>::fail(kNotADatabaseError);

    auto db = open_with(utf8_of(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return db;
    // SQLite falls back to read-only by itself when the file is not writable;
    // it has only opened the file so far, so nothing was created beside it yet.
    if (sqlite3_db_readonly(db->get(), "main") == 1) {
        // The last commits may still be in the journal beside the file (no
        // connection checkpoints at its close): an immutable open would not
        // see them. Where the journal exists its index does too, and a plain
        // read-only connection reads both without creating anything.
        std::error_code ec;
        const bool journal = std::filesystem::file_size(path_from_utf8(utf8_of(path) + "-wal"), ec) > 0 && !ec;
        db = journal ? open_with(utf8_of(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                     : open_with(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        if (!db) return db;
    }
    sqlite3_busy_timeout(db->get(), kBusyTimeoutMs);
    // Closing the last connection would otherwise checkpoint the journal into
    // the file and sync it twice, in every operation of every thread; SQLite
    // checkpoints by itself once the journal has grown (1000 pages), and a
    // connection opened later reads what the journal holds.
    (void)sqlite3_db_config(db->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    (void)db->exec("PRAGMA journal_mode = WAL;");
    // Durability rule: every commit reaches the disk before it returns
    // (memories, schedule, CSV imports). Only the settings snapshot relaxes
    // this, in save_settings.
    (void)db->exec("PRAGMA synchronous = FULL;");
    return db;
}

bool column_exists(Connection& db, std::string_view column) {
    auto info = db.prepare("PRAGMA table_info(memories)");
    if (!info) return false;
    while (info->step() == SQLITE_ROW) {
        // Column 1 of table_info is the column name.
        if (info->column_text(1) == column) return true;
    }
    return false;
}

std::vector<MemoryRecord> init_database(const std::filesystem::path& path) {
    {
        auto db = open_database(path);
        if (!db) return {};

        for (const char* statement : kSchema) (void)db->exec(statement);
        for (const auto& m : kMigrations)
            if (!column_exists(*db, m.column)) (void)db->exec(m.statement);

        auto count = db->prepare("SELECT COUNT(*) FROM memories");
        if (!count) return {};
        const int rc = count->step();
        // An error while counting says nothing about the table's content:
        // seeding then could duplicate the defaults into the operator's list.
        const bool counted = rc == SQLITE_ROW || rc == SQLITE_DONE;
        const int64_t rows = rc == SQLITE_ROW ? count->integer(0).value_or(0) : 0;
        count->finalize();

        if (counted && rows == 0) {
            // One autocommit insert per row: a refused row costs only itself.
            auto insert = db->prepare(kInsertMemory);
            if (insert) {
                for (const auto& d : kDefaultMemories) {
                    insert->reset();
                    insert->bind_text(1, d.category);
                    insert->bind_text(2, d.name);
                    insert->bind_int64(3, d.frequency);
                    insert->bind_text(4, mode_name(d.mode));
                    insert->bind_int64(5, 0);
                    insert->bind_int64(6, 1);
                    insert->bind_int64(7, d.preamp);
                    (void)insert->step();
                }
            }
        }
    }
    return load_memories(path);
}

Result<std::vector<MemoryRecord>> read_memories(const std::filesystem::path& path) {
    using Out = Result<std::vector<MemoryRecord>>;
    auto db = open_database(path);
    if (!db) return Out::fail(db.error());
    auto select = db->prepare(kSelectMemories);
    if (!select) return Out::fail(select.error());
    std::vector<MemoryRecord> out;
    if (collect_memories(*select, out) != SQLITE_DONE) return Out::fail(db->error_text());
    return out;
}

std::vector<MemoryRecord> load_memories(const std::filesystem::path& path) {
    auto db = open_database(path);
    if (!db) return {};
    auto select = db->prepare(kSelectMemories);
    if (!select) return {};
    std::vector<MemoryRecord> out;
    // A step error ends the list with what was read so far.
    (void)collect_memories(*select, out);
    return out;
}

}  // namespace velmora
