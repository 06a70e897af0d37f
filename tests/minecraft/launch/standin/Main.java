package net.minecraft.client.main;

import java.io.IOException;
import java.io.OutputStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Stands in for the game in the launcher's tests. It records what it was started
 * with in {@code <gameDir>/standin-record.json} (the access token only as its
 * SHA-256) and then behaves as {@code <gameDir>/standin-control.txt} asks:
 * "exit N", "crash", "oom", "hang", "noise", "jvmcrash", "outlive" or "lines N".
 */
public final class Main {
  public static void main(String[] args) throws Exception {
    Path gameDir = Paths.get(System.getProperty("user.dir"));
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--gameDir")) gameDir = Paths.get(args[i + 1]);
    }
    writeRecord(gameDir, args);
    String control = "exit 0";
    Path controlFile = gameDir.resolve("standin-control.txt");
    if (Files.exists(controlFile)) control = Files.readString(controlFile).trim();
    String[] parts = control.split(" ");
    switch (parts[0]) {
      case "exit":
        System.out.println("[Render thread/INFO]: Stand-in game started");
        System.err.println("[Render thread/WARN]: Stand-in warning on stderr");
        System.out.println("[Render thread/INFO]: Stopping!");
        System.exit(Integer.parseInt(parts[1]));
        break;
      case "crash":
        crash(gameDir, args);
        break;
      case "oom":
        // What a game that ran out of heap leaves: the error on stderr, then exit 1.
        System.out.println("[Render thread/INFO]: Loading terrain");
        System.err.println(
            "Exception in thread \"Render thread\" java.lang.OutOfMemoryError: Java heap space");
        System.err.println("\tat standin.Terrain.allocate(Terrain.java)");
        System.exit(1);
        break;
      case "hang":
        System.out.println("[Render thread/INFO]: Hanging");
        System.out.flush();
        Thread.sleep(Long.MAX_VALUE);
        break;
      case "noise":
        noise();
        break;
      case "jvmcrash":
        // Reached by reflection alone, so that compiling this names no internal API.
        Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
        Field f = unsafeClass.getDeclaredField("theUnsafe");
        f.setAccessible(true);
        unsafeClass.getMethod("putAddress", long.class, long.class).invoke(f.get(null), 0L, 42L);
        break;
      case "outlive":
        System.out.println("[Render thread/INFO]: Outliving the launcher");
        System.out.flush();
        Path release = gameDir.resolve("standin-release");
        while (!Files.exists(release)) Thread.sleep(20);
        System.exit(0);
        break;
      case "lines":
        lines(Integer.parseInt(parts[1]));
        break;
      default:
        System.exit(99);
    }
  }

  private static String sha256(String s) throws Exception {
    byte[] d = MessageDigest.getInstance("SHA-256").digest(s.getBytes(StandardCharsets.UTF_8));
    StringBuilder b = new StringBuilder();
    for (byte x : d) b.append(String.format("%02x", x));
    return b.toString();
  }

  private static String quote(String s) {
    if (s == null) return "null";
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\') {
        b.append('\\').append(c);
      } else if (c < 0x20) {
        b.append(String.format("\\u%04x", (int) c));
      } else {
        b.append(c);
      }
    }
    return b.append('"').toString();
  }

  private static void writeRecord(Path gameDir, String[] args) throws Exception {
    List<String> argv = new ArrayList<>();
    for (int i = 0; i < args.length; i++) {
      boolean token = i > 0 && args[i - 1].equals("--accessToken");
      argv.add(quote(token ? "sha256:" + sha256(args[i]) : args[i]));
    }
    Map<String, String> props = new TreeMap<>();
    for (String name : System.getProperties().stringPropertyNames()) {
      if (name.startsWith("quarrix.") || name.startsWith("minecraft.launcher.")) {
        props.put(name, System.getProperty(name));
      }
    }
    StringBuilder b = new StringBuilder("{\"argv\":[");
    b.append(String.join(",", argv)).append("],\"properties\":{");
    boolean first = true;
    for (Map.Entry<String, String> e : props.entrySet()) {
      if (!first) b.append(',');
      first = false;
      b.append(quote(e.getKey())).append(':').append(quote(e.getValue()));
    }
    b.append("},\"javaLibraryPath\":").append(quote(System.getProperty("java.library.path")));
    b.append(",\"mesa\":").append(quote(System.getenv("MESA_LOADER_DRIVER_OVERRIDE")));
    b.append(",\"workingDir\":").append(quote(System.getProperty("user.dir")));
    b.append(",\"classPath\":").append(quote(System.getProperty("java.class.path")));
    b.append(",\"pid\":").append(ProcessHandle.current().pid()).append("}\n");
    Path tmp = gameDir.resolve("standin-record.json.tmp");
    Files.writeString(tmp, b.toString());
    Files.move(tmp, gameDir.resolve("standin-record.json"), StandardCopyOption.ATOMIC_MOVE);
  }

  private static void crash(Path gameDir, String[] args) throws IOException {
    String token = "";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--accessToken")) token = args[i + 1];
    }
    StringBuilder r = new StringBuilder();
    r.append("---- Minecraft Crash Report ----\n");
    r.append("// Stand-in comment\n\n");
    r.append("Time: 2026-12-14 12:00:00\n");
    r.append("Description: Unexpected error\n\n\n");
    r.append("java.lang.IllegalStateException: stand-in failure\r\n");
    for (int i = 1; i <= 34; i++) r.append("\tat standin.Frame").append(i).append("(Frame.java)\n");
    r.append("\n\n-- System Details --\nDetails:\n");
    for (int i = 1; i <= 15; i++) r.append("\tDetail ").append(i).append(": value\n");
    r.append("\tLaunch Command: --username Steve --accessToken ").append(token)
        .append(" --userType msa\n");
    r.append("\tJVM Flags: 2 total\n");
    Path dir = gameDir.resolve("crash-reports");
    Files.createDirectories(dir);
    Files.writeString(dir.resolve("crash-2026-12-14_12.00.00-client.txt"), r.toString());
    System.out.println("[Render thread/ERROR]: Crashed; report saved");
    System.exit(1);
  }

  private static void noise() throws IOException {
    OutputStream out = System.out;
    out.write("windows line\r\n".getBytes(StandardCharsets.UTF_8));
    out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xfe, '\n'});
    out.write("line after the invalid one\n".getBytes(StandardCharsets.UTF_8));
    out.write(("x".repeat(300) + "\n").getBytes(StandardCharsets.UTF_8));
    out.flush();
    System.exit(0);
  }

  private static void lines(int n) throws IOException {
    java.io.BufferedOutputStream out = new java.io.BufferedOutputStream(System.out, 1 << 16);
    for (int i = 0; i < n; i++) {
      out.write(("[Render thread/INFO]: line " + i + "\n").getBytes(StandardCharsets.UTF_8));
    }
    out.flush();
    System.exit(0);
  }
}
