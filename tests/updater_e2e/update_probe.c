/* Stands in for the new launcher version: writes its pid and its arguments,
   one a line, to the file that QX_UPDATE_PROBE_RECORD names, then exits. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* record = getenv("QX_UPDATE_PROBE_RECORD");
  if (record == NULL) return 2;
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.part", record);
  FILE* out = fopen(temp, "w");
  if (out == NULL) return 3;
  fprintf(out, "pid %ld\nargc %d\n", (long)getpid(), argc);
  for (int i = 1; i < argc; ++i) fprintf(out, "arg %s\n", argv[i]);
  if (fclose(out) != 0) return 4;
  return rename(temp, record) == 0 ? 0 : 5;
}
