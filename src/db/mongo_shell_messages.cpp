// The texts of the MongoDB shell parsers' errors (apart from the parsers, which stay free of
// the catalogue).
#include "db/mongo_shell_value.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

std::string message(const MongoParseError& e) {
  switch (e.kind) {
    case MongoParseErrorKind::MissingValue:
      return tr("faltou um valor");
    case MongoParseErrorKind::UnexpectedValue:
      return tr("valor inesperado");
    case MongoParseErrorKind::BadNumber:
      return tr("número inválido");
    case MongoParseErrorKind::UnclosedString:
      return tr("texto sem fechar aspas");
    case MongoParseErrorKind::FieldNameExpected:
      return tr("nome de campo esperado");
    case MongoParseErrorKind::MissingColon:
      return tr("faltou ':'");
    case MongoParseErrorKind::ExpectedCommaOrBrace:
      return tr("esperava ',' ou '}'");
    case MongoParseErrorKind::ExpectedCommaOrBracket:
      return tr("esperava ',' ou ']'");
    case MongoParseErrorKind::ExpectedCommaOrParen:
      return tr("esperava ',' ou ')'");
    case MongoParseErrorKind::UnknownFunction:
      return tr("função desconhecida: {}", e.name);
    case MongoParseErrorKind::UnknownValue:
      return tr("valor desconhecido: {}", e.name);
    case MongoParseErrorKind::TooDeep:
      return tr("valores aninhados demais: no máximo {} níveis", kMaxMongoNesting);
    case MongoParseErrorKind::EmptyCommand:
      return tr("escreva um comando");
    case MongoParseErrorKind::Usage:
      return tr(
          "use db.<coleção>.find(…), db.<coleção>.aggregate([…]) ou um comando JSON como "
          "{\"ping\": 1}");
    case MongoParseErrorKind::CollectionNameExpected:
      return tr("nome da coleção esperado");
    case MongoParseErrorKind::MissingParen:
      return tr("faltou '('");
    case MongoParseErrorKind::GetCollectionName:
      return tr("getCollection(\"nome\") espera o nome da coleção");
    case MongoParseErrorKind::MissingMethod:
      return tr("faltou o método (ex.: .find())");
    case MongoParseErrorKind::MethodNameExpected:
      return tr("nome do método esperado");
    case MongoParseErrorKind::UnsupportedChain:
      return tr("método encadeado não suportado: .{}() (use .limit(), .skip() ou .sort())", e.name);
    case MongoParseErrorKind::TrailingText:
      return tr("texto sobrando depois do comando");
  }
  return {};
}

}  // namespace

std::string mongo_parse_error_text(const MongoParseError& error) {
  std::string text = message(error);
  if (error.position) text += tr(" (posição {})", *error.position);
  return text;
}

}  // namespace pallwyn::db
