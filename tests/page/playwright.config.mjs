// Page tests: the packed launcher page in Debian's Chromium at the window's size.
import { defineConfig } from '@playwright/test';

export default defineConfig({
  testDir: '.',
  testMatch: '*.test.mjs',
  workers: 2,
  reporter: 'line',
  outputDir: process.env.MIVO_PAGE_TEST_OUTPUT || 'build/page-test-results',
  timeout: 30000,
  use: {
    browserName: 'chromium',
    viewport: { width: 1024, height: 661 },
    launchOptions: {
      executablePath: process.env.MIVO_CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
});
