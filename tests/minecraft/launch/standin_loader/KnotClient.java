package net.fabricmc.loader.impl.launch.knot;

// Stands in for the loader's entry point: it marks that the loader ran first,
// then hands over to the game's main class as the real loader would.
public final class KnotClient {
  public static void main(String[] args) throws Exception {
    System.setProperty("quarrix.standin.loader", "fabric");
    Class.forName("net.minecraft.client.main.Main")
        .getMethod("main", String[].class)
        .invoke(null, (Object) args);
  }
}
