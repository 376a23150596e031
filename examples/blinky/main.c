/*
 * Reads two sensors in turn for ever, flips an LED bit after each reading above 30 and keeps the
 * first sensor's average in g_average.
 */
#include "sensor.h"

#define LED_PORT (*(volatile unsigned int *)0x40010C0Cu)

unsigned int g_ticks;
int g_average = -1;
const char g_version[] = "blinky 1.0";

static void delay(unsigned int loops) {
  /* Volatile keeps the empty countdown from being optimized away. */
  volatile unsigned int n = loops;
  while (n > 0) --n;
}

static void led_toggle(unsigned int mask) { LED_PORT ^= mask; }

int main(void) {
  unsigned char channel = 0;
  sensor_init(&g_sensors[0], "inside");
  sensor_init(&g_sensors[1], "outside");
  for (;;) {
    int t = sensor_read(&g_sensors[channel], channel);
    if (t > 30) led_toggle(1u << 13);
    g_average = sensor_average(&g_sensors[0]);
    channel ^= 1;
    ++g_ticks;
    delay(100000);
  }
}

/* Reset entry: no C library, so main is called directly. */
void Reset_Handler(void) { main(); }

/* On Cortex-M the first word is the initial stack pointer, the second the reset entry. */
__attribute__((section(".vectors"), used)) static void (*const vectors[2])(void) = {
    (void (*)(void))0x20005000u, Reset_Handler};
