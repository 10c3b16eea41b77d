// A plain window that fills its display and writes every button press it gets to standard
// output, one "press <button> <x> <y>" line each (root coordinates): what lies below the HUD.

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "press-window");
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer) -> gboolean {
                         if (event->type == GDK_BUTTON_PRESS) {
                             std::printf("press %u %d %d\n", event->button,
                                         static_cast<int>(event->x_root),
                                         static_cast<int>(event->y_root));
                             std::fflush(stdout);
                         }
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         std::puts("mapped");
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Maximized, not fullscreen: a focused fullscreen window stands above windows kept above.
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
