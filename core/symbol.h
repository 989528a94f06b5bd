// Interned names. Every identifier of every program maps to one Symbol for
// the whole process, so scopes compare names by pointer, never by text.
#pragma once

#include <string>
#include <string_view>

namespace brelk {

class Value;

struct Symbol {
    explicit Symbol(std::string n) : name(std::move(n)) {}
    std::string name;
    // The binding of this name in the one global table (owned reference,
    // managed by SymbolTable), or null when the global table lacks it.
    Value* global_value = nullptr;
    // Set while the name is bound in the global table; lets reset code find
    // every global binding without scanning all names.
    Symbol* next_global = nullptr;
};

Symbol* intern(std::string_view name);

}  // namespace brelk
