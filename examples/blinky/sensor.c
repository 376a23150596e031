/*
 * Converts raw readings to degrees and keeps each sensor's latest four in a ring, which
 * sensor_average reads.
 */
#include "sensor.h"

struct sensor g_sensors[2];

/* A stand-in for the converter hardware: a register the ADC would fill. */
static volatile unsigned short adc_value = 512;

void sensor_init(struct sensor *s, const char *name) {
  unsigned int i;
  s->name = name;
  s->count = 0;
  for (i = 0; i < 4; ++i) {
    s->history[i].raw = 0;
    s->history[i].celsius = 0;
  }
}

int sensor_read(struct sensor *s, unsigned char channel) {
  static unsigned int reads;  /* function-static */
  struct sample now;
  now.raw = adc_value;
  /* For raw 512: 168960 / 1024 = 165, less 50 gives 115. */
  now.celsius = (short)((now.raw * 330) / 1024 - 50);
  now.channel = channel;
  now.flags = 0;
  s->last = now;
  /* The fifth reading (count 4) overwrites slot 0. */
  s->history[s->count % 4] = now;
  s->count++;
  reads++;
  return now.celsius;
}

int sensor_average(const struct sensor *s) {
  int sum = 0;
  unsigned int i;
  unsigned int n = s->count < 4 ? s->count : 4;
  if (n == 0) return 0;
  for (i = 0; i < n; ++i) sum += s->history[i].celsius;
  /* The cast keeps the division signed, so a negative sum gives a negative average. */
  return sum / (int)n;
}
