// Thin owners for SQLite handles. Every database operation of the program
// opens its own connection, runs its statements and drops it on return; these
// two types make that drop (and the statement finalisation) unconditional.
// Errors are returned as SQLite's own message text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace velmora {

// A prepared statement. Parameters are positional (?1, ?2 ...), columns are
// numbered from 0, as in the C API.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            finalize();
            stmt_ = std::exchange(other.stmt_, nullptr);
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    sqlite3_stmt* get() const { return stmt_; }
    void finalize() {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

    // The text is copied by SQLite: the caller's buffer may go right after.
    int bind_text(int index, std::string_view text) {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int bind_int64(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    // Makes the statement runnable again, keeping its bindings.
    void reset() { sqlite3_reset(stmt_); }

    int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
    int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    // The column's bytes, valid until the next step/reset; embedded NULs kept.
    std::string_view column_text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        if (!p) return {};
        return {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
    }
    // Typed reads that refuse a value of another storage class instead of
    // letting SQLite convert it (a text "12abc" must not read as 12).
    std::optional<int64_t> integer(int col) const {
        if (column_type(col) != SQLITE_INTEGER) return std::nullopt;
        return column_int64(col);
    }
    std::optional<std::string_view> text(int col) const {
        if (column_type(col) != SQLITE_TEXT) return std::nullopt;
        return column_text(col);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// An open connection, closed on destruction. Used by one thread only.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            close();
            db_ = std::exchange(other.db_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    sqlite3* get() const { return db_; }
    void close() {
        // sqlite3_close_v2 defers the close until a forgotten statement is
        // finalised instead of failing with SQLITE_BUSY and leaking the handle.
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    std::string error_text() const { return db_ ? sqlite3_errmsg(db_) : "no database connection"; }

    // Runs one or more statements without results.
    Status exec(const char* sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        if (rc == SQLITE_OK) return Status::ok();
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return Status::fail(std::move(text));
    }

    Result<Statement> prepare(std::string_view sql) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            if (stmt) sqlite3_finalize(stmt);
            return Result<Statement>::fail(rc == SQLITE_OK ? "empty statement" : error_text());
        }
        return Statement(stmt);
    }

    // True while an explicit transaction is open.
    bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace velmora
