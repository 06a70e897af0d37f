// quarrix-client: the launcher, its back end started by app_main inside the
// GTK shell.

#include <unistd.h>

#include <cstdio>

#include "main/app_main.h"
#include "platform/shell/embedded_page.h"
#include "platform/shell/gtk/gtk_shell.h"

int main() {
  // Never destroyed: tasks may use them until the process ends.
  static qx::AssetSource assets(qx::embedded_page_assets());
  auto* shell = new qx::gtk::GtkShell(assets);
  int status = qx::app_main(*shell);
  std::fflush(nullptr);
  _exit(status);
}
