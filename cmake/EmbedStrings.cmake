# Writes OUT, a C++ source holding every IN_DIR/<language>.json string table.
file(GLOB tables ${IN_DIR}/*.json)
list(SORT tables)
set(body "")
foreach(table ${tables})
  get_filename_component(lang ${table} NAME_WE)
  file(READ ${table} text)
  string(APPEND body "    {\"${lang}\", R\"kelvo_table(${text})kelvo_table\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from resources/strings; do not edit.
#include \"platform/string_tables.hpp\"

namespace kelvo::platform {

const std::vector<StringTableSource>& embeddedStringTables() {
  static const std::vector<StringTableSource> tables{
${body}  };
  return tables;
}

}  // namespace kelvo::platform
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
