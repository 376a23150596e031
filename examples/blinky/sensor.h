/*
 * Lays out a sensor as a name, its latest sample and a ring of four.
 */
#ifndef SENSOR_H
#define SENSOR_H

struct sample {
  unsigned short raw;
  short celsius;
  unsigned char channel;
  unsigned char flags;
};

struct sensor {
  const char *name;
  struct sample last;
  struct sample history[4];
  /* Total readings, not capped at 4; modulo 4 gives the next slot. */
  unsigned int count;
};

extern struct sensor g_sensors[2];

void sensor_init(struct sensor *s, const char *name);
int sensor_read(struct sensor *s, unsigned char channel);
int sensor_average(const struct sensor *s);

#endif
