package com.velquor.kelvora;

/**
 * Run in a JVM of its own with a small heap, so that the collector runs often: reads a map's entries (which the map
 * lends) and removes and puts its keys again, for the given number of milliseconds. Prints how many removals threw or
 * left their key behind; exits with 1 if any did.
 */
final class MapChurn {
  private MapChurn() {}

  public static void main(String[] arguments) {
    TestLibrary.load();
    long millis = Long.parseLong(arguments[0]);
    StringStringMap map = new StringStringMap();
    for (int k = 0; k < 64; k++) {
      map.put("key " + k, "value " + k);
    }
    long failed = 0;
    long rounds = 0;
    long deadline = System.nanoTime() + millis * 1_000_000L;
    while (System.nanoTime() < deadline) {
      for (java.util.Map.Entry<String, String> entry : map.entrySet()) {
        entry.getValue();
      }
      String key = "key " + (rounds % 64);
      try {
        map.remove(key);
        if (map.containsKey(key)) {
          failed++;
        }
      } catch (RuntimeException e) {
        if (failed++ == 0) {
          e.printStackTrace();
        }
      }
      map.put(key, "value");
      rounds++;
    }
    System.out.println("rounds " + rounds + ", failed removals " + failed);
    System.exit(failed == 0 ? 0 : 1);
  }
}
