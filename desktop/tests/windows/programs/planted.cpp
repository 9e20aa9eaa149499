// Stands for a program planted where the shell must never look for one: it
// only adds a line with its own path to the file PLANTED_RECORD names.
#include <windows.h>

#include <cstdio>

int main() {
  const wchar_t* record = _wgetenv(L"PLANTED_RECORD");
  if (record == nullptr) return 2;
  wchar_t self[MAX_PATH] = L"?";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  FILE* file = _wfopen(record, L"a");
  if (file == nullptr) return 2;
  std::fprintf(file, "%ls\n", self);
  std::fclose(file);
  return 0;
}
