package com.velquor.kelvora;

import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Random sequences of what an application does with the binding's objects, each checked against a model of the values
 * written (LifetimeSequences, which says how to run them longer). CI runs a few fixed seeds; with the environment
 * variables KV_LIFETIME_SEED (the first seed) and KV_LIFETIME_SECONDS (how long) the test runs seeds from the first on
 * for that long instead.
 */
class LifetimeSequencesTest {
  // Seed 68 found parts lent through a deleted view, taken again and dropped, that the owner's change no longer
  // reached (a READ of such a part raised the exception of an ended object, or read freed memory).
  @ParameterizedTest(name = "seed {0}")
  @ValueSource(longs = {1, 2, 3, 4, 5, 6, 68})
  void aSequenceAgreesWithTheModel(long seed) {
    if (System.getenv("KV_LIFETIME_SECONDS") == null) {
      LifetimeSequences.runSeed(seed, LifetimeSequences.STEPS);
    }
  }

  @Test
  void seedsForAWhile() {
    String seconds = System.getenv("KV_LIFETIME_SECONDS");
    if (seconds == null) {
      return;
    }
    long seed = Long.parseLong(System.getenv().getOrDefault("KV_LIFETIME_SEED", "1"));
    long first = seed;
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(Long.parseLong(seconds));
    for (; System.nanoTime() < deadline; seed++) {
      LifetimeSequences.runSeed(seed, LifetimeSequences.STEPS);
    }
    System.out.println("seeds " + first + " to " + (seed - 1) + " ran clean, " + LifetimeSequences.STEPS + " steps each");
  }
}
