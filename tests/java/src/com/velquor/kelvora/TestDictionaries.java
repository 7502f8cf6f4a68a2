package com.velquor.kelvora;

import java.nio.charset.StandardCharsets;

/** XML dictionaries for the tests. */
final class TestDictionaries {
  private TestDictionaries() {}

  /**
   * A drive's dictionary: its identity entry (the firmware build it is meant for, under the device's name), two
   * numbers, a text and an array of two numbers.
   */
  static String drive(String deviceName, String firmwareBuildId) {
    return """
        <?xml version="1.0" encoding="UTF-8"?>
        <objectDictionary version="1">
          <entry index="0x100A">
            <name>Manufacturer software version</name>
            <dataType>VISIBLE_STRING</dataType>
            <objectCode>VARIABLE</objectCode>
            <subEntry>
              <name>Manufacturer software version</name>
              <dataType>VISIBLE_STRING</dataType>
              <access>READ ONLY</access>
              <defaultValue variant='%s'>%s</defaultValue>
            </subEntry>
          </entry>
          <entry index="0x1008">
            <name>Device name</name>
            <dataType>VISIBLE_STRING</dataType>
            <objectCode>VARIABLE</objectCode>
            <subEntry>
              <name>Device name</name>
              <dataType>VISIBLE_STRING</dataType>
              <access>READ ONLY</access>
            </subEntry>
          </entry>
          <entry index="0x6040">
            <name>Controlword</name>
            <dataType>UNSIGNED16</dataType>
            <objectCode>VARIABLE</objectCode>
            <subEntry>
              <name>Controlword</name>
              <dataType>UNSIGNED16</dataType>
              <access>READ WRITE</access>
              <defaultValue>0</defaultValue>
            </subEntry>
          </entry>
          <entry index="0x6064">
            <name>Position actual value</name>
            <dataType>INTEGER32</dataType>
            <objectCode>VARIABLE</objectCode>
            <subEntry>
              <name>Position actual value</name>
              <dataType>INTEGER32</dataType>
              <access>READ ONLY</access>
            </subEntry>
          </entry>
          <entry index="0x2000">
            <name>Limits</name>
            <dataType>UNSIGNED32</dataType>
            <objectCode>ARRAY</objectCode>
            <subEntry>
              <name>Highest sub-index supported</name>
              <dataType>UNSIGNED8</dataType>
              <access>READ ONLY</access>
              <defaultValue>2</defaultValue>
            </subEntry>
            <subEntry>
              <name>Lower limit</name>
              <dataType>UNSIGNED32</dataType>
              <access>READ WRITE</access>
            </subEntry>
            <subEntry>
              <name>Upper limit</name>
              <dataType>UNSIGNED32</dataType>
              <access>READ WRITE</access>
            </subEntry>
          </entry>
        </objectDictionary>
        """.formatted(deviceName, firmwareBuildId);
  }

  static ByteVector bytes(String text) {
    byte[] utf8 = text.getBytes(StandardCharsets.UTF_8);
    ByteVector bytes = new ByteVector();
    bytes.reserve(utf8.length);
    for (byte b : utf8) {
      bytes.add((short) (b & 0xFF));
    }
    return bytes;
  }
}
