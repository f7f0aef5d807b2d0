// The plain model the soak run checks the engine against: a structure of
// column definitions and a tree of rows whose cells are looked up by column
// name (a missing cell is the cleared value), plus the few engine-facing
// helpers that turn definitions into properties and structure texts.
#ifndef VELLUM_SOAK_MODEL_H
#define VELLUM_SOAK_MODEL_H

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vellum/property.h"
#include "vellum/view.h"

struct ColDef {
  std::string name;
  char type = 'I';
  std::vector<ColDef> sub;  // the fields of a subview column
  std::shared_ptr<c4_Property> prop;
};

struct Row;
struct Cell {
  t4_i64 n = 0;      // I, L
  double d = 0;      // F (rounded to float), D
  std::string s;     // S, B
  std::vector<Row> sub;  // V
};
struct Row {
  std::map<std::string, Cell> cells;
};

// The whole storage: the root's fields and its single row.
struct Model {
  std::vector<ColDef> defs;
  std::vector<Row> rows = std::vector<Row>(1);
};

ColDef MakeDef(const std::string& name, char type);
// The structure text of a list of fields, as the engine prints it.
std::string Describe(const std::vector<ColDef>& defs);
// Whether two model trees hold the same values under defs.
bool SameRows(const std::vector<ColDef>& defs, const std::vector<Row>& a, const std::vector<Row>& b);
bool SameModel(const Model& a, const Model& b);

// A random value of a scalar type, now and then a large one (a memo).
Cell RandomCell(char type, std::mt19937& rng);
// Writes a scalar cell into an engine row.
void SetCell(const c4_RowRef& row, const ColDef& def, const Cell& cell);
// The order the engine sorts and selects by: texts without regard to ASCII
// letter case, bytes by content then length, numbers by value.
int CompareCells(char type, const Cell& a, const Cell& b);

// Compares an engine view with model rows, recursively; on a difference
// returns false and says where in why.
bool SameView(const c4_View& view, const std::vector<ColDef>& defs, const std::vector<Row>& rows,
              const std::string& where, std::string& why);
bool SameRow(const c4_RowRef& row, const std::vector<ColDef>& defs, const Row& model, const std::string& where,
             std::string& why);

#endif
