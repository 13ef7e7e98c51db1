#pragma once
// Statements that begin, commit or roll back a transaction themselves. A script run in
// transaction mode refuses them before anything runs: work they committed could not be rolled
// back, and the run would answer "rolled back" for it. I/O-free.
#include <string>
#include <string_view>

#include "db/settings.hpp"

namespace pallwyn::db {

// PostgreSQL: BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK (not ROLLBACK … TO a savepoint),
// ABORT, PREPARE TRANSACTION. SQLite: BEGIN, COMMIT, END, ROLLBACK (not … TO). SQL Server, whose
// batches hold statements without semicolons: any COMMIT or ROLLBACK word, BEGIN TRAN[SACTION]
// or BEGIN DISTRIBUTED. Quoted parts and comments are not read.
bool controls_transaction(std::string_view statement, DbEngine engine);

// "no modo transação o script não pode ter comandos de transação (BEGIN, COMMIT, ROLLBACK…):
// tire-os do script ou desligue o modo transação"
std::string transaction_control_refusal_text();

}  // namespace pallwyn::db
