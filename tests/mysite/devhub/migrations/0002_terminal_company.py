import django.db.models.deletion
from django.db import migrations, models


class Migration(migrations.Migration):

    dependencies = [
        ('cloud', '0001_initial'),
        ('devhub', '0001_initial'),
    ]

    operations = [
        migrations.AddField(
            model_name='terminal',
            name='company',
            field=models.ForeignKey(blank=True, null=True, on_delete=django.db.models.deletion.SET_NULL, to='cloud.company'),
        ),
    ]
