// The support report: saved by the launcher into its data folder as one zip, named by an
// ID a person can read out; the player is shown the ID and the support address, the file
// in the file manager and a mail to support with the ID in its subject. Offered once at the
// start after a crash.
'use strict';

let savedReport = null;  // {id, file, support} of the report saved last

function showReportSaved(report) {
  savedReport = report;
  document.getElementById('set-report-text').textContent =
    'Отчёт сохранён. Номер отчёта: ' + report.id + '. Отправьте файл на ' + report.support +
    ' и назовите этот номер.';
  document.getElementById('set-report-result').hidden = false;
}

async function saveSupportReportFromModal() {
  if (typeof window.saveSupportReport !== 'function') return;
  const result = document.getElementById('set-report-result');
  const button = document.getElementById('set-report');
  button.disabled = true;
  try {
    const report = JSON.parse(await window.saveSupportReport());
    if (!report || report.ok !== true) throw new Error('not saved');
    showReportSaved({ id: String(report.id), file: String(report.file), support: String(report.support) });
  } catch (error) {
    savedReport = null;
    document.getElementById('set-report-text').textContent = 'Не удалось сохранить отчёт';
    result.hidden = false;
  } finally {
    button.disabled = false;
  }
}

function showSupportReportFile() {
  if (savedReport) callBound('showSupportReport', savedReport.file);
}

// The player's mail program, through the launcher (a mailto: link of the support address),
// the report's ID in the subject.
function mailSupportReport() {
  if (!savedReport) return;
  callBound('openUrl', 'mailto:' + savedReport.support + '?subject=' + encodeURIComponent('Отчёт ' + savedReport.id));
}

// The last run crashed: the notice offers the report until the player takes it.
async function offerReportAfterCrash() {
  if (typeof window.lastRunCrashed !== 'function') return;
  try {
    if ((await window.lastRunCrashed()) === true) document.getElementById('crash-notice').hidden = false;
  } catch (error) {
    // Nothing to offer.
  }
}

async function reportLastCrash() {
  document.getElementById('crash-notice').hidden = true;
  await openSettingsModal();
  await saveSupportReportFromModal();
}

// ---------------------------------------------------------------- crash reports

// {available, answer ("yes", "no" or null), pending}: whether this build has a crash
// receiver, what the player said, how many reports wait.
let crashReporting = null;

function showCrashReportingSetting() {
  const row = document.getElementById('set-crash-reports-row');
  row.hidden = !(crashReporting && crashReporting.available);
  document.getElementById('set-crash-reports').checked = Boolean(crashReporting && crashReporting.answer === 'yes');
}

// At load: asked once, after the first crash, when this build sends reports at all.
async function askAboutCrashReports() {
  if (typeof window.getCrashReporting !== 'function') return;
  try {
    crashReporting = JSON.parse(await window.getCrashReporting());
  } catch (error) {
    crashReporting = null;
    return;
  }
  if (crashReporting.available && crashReporting.answer === null && crashReporting.pending > 0) {
    openModal('modal-crash-consent');
  }
}

async function keepCrashAnswer(yes) {
  if (typeof window.setCrashReporting !== 'function' || !crashReporting) return;
  const answer = yes ? 'yes' : 'no';
  if ((await window.setCrashReporting(answer)) === true) crashReporting.answer = answer;
  showCrashReportingSetting();
}

async function answerCrashReports(yes) {
  closeModal('modal-crash-consent');
  await keepCrashAnswer(yes);
}

function changeCrashReports(yes) {
  keepCrashAnswer(yes);
}
