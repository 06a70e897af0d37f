#pragma once
// The display's clipboard as the shell's main thread sees it: given a text
// before a copy, read back after it.

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/gtk/gtk_shell.h"

namespace qx::testing {

inline void set_clipboard_text(gtk::GtkShell& shell, const std::string& text) {
  std::promise<void> done;
  shell.post([&] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
    done.set_value();
  });
  done.get_future().wait();
}

// The clipboard's text; none when it holds no text.
inline std::optional<std::string> clipboard_text(gtk::GtkShell& shell) {
  using Answer = std::promise<std::optional<std::string>>;
  auto answer = std::make_shared<Answer>();
  auto text = answer->get_future();
  shell.post([answer] {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* got, gpointer data) {
          const std::unique_ptr<std::shared_ptr<Answer>> held(
              static_cast<std::shared_ptr<Answer>*>(data));
          (*held)->set_value(got ? std::optional<std::string>(got) : std::nullopt);
        },
        new std::shared_ptr<Answer>(answer));
  });
  return text.get();
}

}  // namespace qx::testing
