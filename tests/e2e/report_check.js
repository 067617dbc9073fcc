// Built only into the support report's end-to-end launcher, after the shipped page's own
// script: once the page has asked whether the last run crashed, it takes the notice's
// offer ("Сохранить отчёт для поддержки") as a player would, and closes the launcher once
// the settings dialog shows the report's ID (the test reads the zip from the data folder).
(function () {
  'use strict';
  const until = window.mivoTestUntil;  // tests/e2e/page_steps.js
  const byId = (id) => document.getElementById(id);
  window.addEventListener('load', async function () {
    try {
      await until(() => !byId('crash-notice').hidden, 10000);
      byId('crash-report').click();
      await until(() => /Номер отчёта: [a-z]+-[a-z]+-[a-z]+-\d\d\./.test(byId('set-report-text').textContent), 10000);
    } finally {
      window.closeWindow();
    }
  });
})();
